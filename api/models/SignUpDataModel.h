#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::api {

// How a new member verified their contact.
enum class SignUpAuthType { phone, email, none };

template <> struct EnumTexts<SignUpAuthType> {
    static constexpr std::array<std::pair<SignUpAuthType, std::string_view>, 3> values{{
        {SignUpAuthType::phone, "phone"},
        {SignUpAuthType::email, "email"},
        {SignUpAuthType::none, "none"},
    }};
};

// The sign-up body; read back with the reader's plain reads. The consent flags are JSON Booleans.
struct SignUpDataModel {
    std::string memberID;
    std::string memberPassword;
    std::string memberName;
    std::string email;
    std::string phone;
    SignUpAuthType authType = SignUpAuthType::none;
    std::optional<std::int64_t> phoneVerificationID;
    std::optional<bool> isTerms;
    std::optional<bool> isPrivacy;

    static SignUpDataModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
