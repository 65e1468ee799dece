#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <string>

namespace vorka::api {

// The result of a phone identity verification with the outside verification service.
struct KCBAuthResultModel {
    std::string resultCode;
    std::string resultMessage;
    std::string requestId;
    std::string name;
    std::string birthDate;
    std::string sex;
    std::string nfCode;
    std::string mobileCarrierCode;
    std::string phoneNumber;
    std::int64_t phoneVerificationId = -1;

    static KCBAuthResultModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// Its envelope with a success flag; read with the reader's plain reads.
struct KCBAuthResponse {
    bool success = false;
    KCBAuthResultModel data;

    static KCBAuthResponse decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
