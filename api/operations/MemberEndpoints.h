/*
 * Declares one type per account request, each an Endpoint whose constructor does all the work.
 * Apart from the value kept by the two duplicate checks they add no fields, so APIClient::request,
 * which takes an Endpoint reference, gets everything it needs from the base part.
 */
#pragma once

// Endpoint descriptions of the member's account: duplicate checks, verification codes, account
// recovery, sign-up, the password check and the withdrawal.

#include "api/models/IDFindDataModel.h"
#include "api/models/PasswordIssueDataModel.h"
#include "api/models/SignUpDataModel.h"
#include "api/operations/EndpointBase.h"

namespace vorka::api {

struct IDDuplicateEndpoint : Endpoint {
    IDDuplicateEndpoint(std::string baseURL, std::string id, APIVersion version);
    // The value as passed in; the path holds its encoded form and does not follow a change made
    // here.
    std::string id;
};

struct EmailDuplicateEndpoint : Endpoint {
    EmailDuplicateEndpoint(std::string baseURL, std::string email, APIVersion version);
    // Unencoded as well, and separate from the path that was built from it.
    std::string email;
};

struct EmailVerificateEndpoint : Endpoint {
    // The references are used during construction alone: the strings are copied into the entries
    // that textObject encodes, so the caller's strings need not outlive the call.
    EmailVerificateEndpoint(std::string baseURL, const std::string& email, const std::string& memberID,
                            APIVersion version);
};

struct PhoneVerificateEndpoint : Endpoint {
    // phone and memberID have the same type, so swapping them compiles and puts each under the
    // other's key.
    PhoneVerificateEndpoint(std::string baseURL, const std::string& phone, const std::string& memberID,
                            APIVersion version);
};

struct EmailVerificateCodeEndpoint : Endpoint {
    EmailVerificateCodeEndpoint(std::string baseURL, const std::string& email, const std::string& code,
                                APIVersion version);
};

struct PhoneVerificateCodeEndpoint : Endpoint {
    PhoneVerificateCodeEndpoint(std::string baseURL, const std::string& phone, const std::string& code,
                                APIVersion version);
};

struct IDFindEndpoint : Endpoint {
    // search may hold several contacts, but at most one reaches the body: phone before email
    // before contact.
    IDFindEndpoint(std::string baseURL, const IDFindDataModel& search, APIVersion version);
};

struct IDsFindEndpoint : Endpoint {
    IDsFindEndpoint(std::string baseURL, const IDsFindDataModel& search, APIVersion version);
};

struct PasswordIssueEndpoint : Endpoint {
    PasswordIssueEndpoint(std::string baseURL, const PasswordIssueDataModel& member, APIVersion version);
};

struct PasswordResetEndpoint : Endpoint {
    PasswordResetEndpoint(std::string baseURL, const PasswordIssueDataModel& member, APIVersion version);
};

struct PasswordCheckEndpoint : Endpoint {
    PasswordCheckEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                          const std::string& password, APIVersion version);
};

struct SignupEndpoint : Endpoint {
    SignupEndpoint(std::string baseURL, const SignUpDataModel& signUp, APIVersion version);
};

struct UserCancelEndpoint : Endpoint {
    UserCancelEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                       const std::string& password, APIVersion version);
};

} // namespace vorka::api
