#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <string>

namespace vorka::api {

// The member's account as the account operation returns it.
struct AccountModel {
    std::string memberID;
    std::string memberName;
    std::string email;
    std::string phone;
    bool isRecieveSMS = false;
    bool isRecieveMail = false;
    std::int64_t point = 0;
    std::int64_t ipTicket = 0;
    std::int64_t useServiceCount = 0;
    std::int64_t expiredServiceCount = 0;

    static AccountModel decode(const Keyed& c);
    // The receive flags go out as JSON Booleans, not as "Y"/"N".
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
