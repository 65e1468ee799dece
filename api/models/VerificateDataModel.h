#pragma once

#include "api/transport/Json.h"

#include <string>

namespace vorka::api {

// Sending and checking a verification code by e-mail or phone. The member key is "memberID".
struct EmailVerificateDataModel {
    std::string email;
    std::string memberID;

    void encode(KeyedWriter& w) const {
        w.encode("email", email);
        w.encode("memberID", memberID);
    }
};

struct EmailVerificateCodeDataModel {
    std::string email;
    std::string code;

    void encode(KeyedWriter& w) const {
        w.encode("email", email);
        w.encode("code", code);
    }
};

struct PhoneVerificateDataModel {
    std::string phone;
    std::string memberID;

    void encode(KeyedWriter& w) const {
        w.encode("phone", phone);
        w.encode("memberID", memberID);
    }
};

struct PhoneVerificateCodeDataModel {
    std::string phone;
    std::string code;

    void encode(KeyedWriter& w) const {
        w.encode("phone", phone);
        w.encode("code", code);
    }
};

// Plain records of the e-mail verification screens; no JSON form.
struct EmailAuthDataModel {
    std::string email;
    std::string memberID;
};

struct EmailAuthCodeDataModel {
    std::string email;
    std::string authCode;
};

} // namespace vorka::api
