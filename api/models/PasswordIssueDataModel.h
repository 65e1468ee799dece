#pragma once

#include "api/transport/Json.h"

#include <optional>
#include <string>

namespace vorka::api {

// The input of the password-issue and password-reset requests. The name goes before the ID on
// the wire.
struct PasswordIssueDataModel {
    std::string memberID;
    std::string memberName;
    std::optional<std::string> email;
    std::optional<std::string> phone;

    void encode(KeyedWriter& w) const {
        w.encode("mberNm", memberName);
        w.encode("mberId", memberID);
        w.encodeIfPresent("email", email);
        w.encodeIfPresent("phone", phone);
    }
};

// A new password as the member typed it; no JSON form.
struct PasswordDataModel {
    std::string password;
};

} // namespace vorka::api
