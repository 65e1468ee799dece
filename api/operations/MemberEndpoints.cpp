/*
 * Turns account operations into request descriptions. Values go to one of three places: the path
 * for the duplicate checks, the query for the paged ID search, and a JSON body for the rest,
 * including the DELETE. Only the password check and the withdrawal pass tokens on; the other
 * requests are built without them. Where a contact is optional, the constructor decides which keys
 * the body holds.
 */
#include "api/operations/MemberEndpoints.h"

namespace vorka::api {

// Bases are initialized before members, so id is still intact when encodePathSegment reads it and
// is moved afterwards. Inside the initializer's parentheses, id means the parameter, not the
// member.
IDDuplicateEndpoint::IDDuplicateEndpoint(std::string baseURL, std::string id, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/user/" + encodePathSegment(id) + "/exists")),
      id(std::move(id)) {}

// Relies on the same order as IDDuplicateEndpoint: the path is formed from email first, then email
// is moved into the member.
EmailDuplicateEndpoint::EmailDuplicateEndpoint(std::string baseURL, std::string email, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/user/email/" + encodePathSegment(email) + "/exists")),
      email(std::move(email)) {}

// The e-mail and phone forms differ only in the key that names the channel.
EmailVerificateEndpoint::EmailVerificateEndpoint(std::string baseURL, const std::string& email,
                                                 const std::string& memberID, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/send-verification")) {
    // The address goes in twice, as "email" and again as "contact", the key both channels share.
    body = textObject({{"mberId", memberID}, {"email", email}, {"contact", email}});
}

PhoneVerificateEndpoint::PhoneVerificateEndpoint(std::string baseURL, const std::string& phone,
                                                 const std::string& memberID, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/send-verification")) {
    body = textObject({{"mberId", memberID}, {"phone", phone}, {"contact", phone}});
}

EmailVerificateCodeEndpoint::EmailVerificateCodeEndpoint(std::string baseURL, const std::string& email,
                                                         const std::string& code, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/check-verification")) {
    // Unlike the request that sends the code, this body has no "mberId": the contact and the code
    // are all it carries.
    body = textObject({{"email", email}, {"contact", email}, {"code", code}});
}

PhoneVerificateCodeEndpoint::PhoneVerificateCodeEndpoint(std::string baseURL, const std::string& phone,
                                                         const std::string& code, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/check-verification")) {
    body = textObject({{"phone", phone}, {"contact", phone}, {"code", code}});
}

// With both phone and email set, only the phone is sent; with no contact at all, the body holds
// just the name and no error is raised here. The tests ask whether a value is present, so a
// present but empty phone still wins over a filled email.
IDFindEndpoint::IDFindEndpoint(std::string baseURL, const IDFindDataModel& search, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/find-id")) {
    // The name and the first contact that is given, under its own key.
    if (search.phone)
        body = textObject({{"mberNm", search.memberName}, {"phone", *search.phone}});
    else if (search.email)
        body = textObject({{"mberNm", search.memberName}, {"email", *search.email}});
    else if (search.contact)
        body = textObject({{"mberNm", search.memberName}, {"contact", *search.contact}});
    else
        body = textObject({{"mberNm", search.memberName}});
}

IDsFindEndpoint::IDsFindEndpoint(std::string baseURL, const IDsFindDataModel& search, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/user/find-ids")) {
    // All four items are sent even when a text is empty, in contrast to VPNListEndpoint, which
    // drops an empty connectType. The numbers become decimal text.
    queryItem = std::vector<QueryItem>{{"contact", search.contact},
                                       {"mberNm", search.memberName},
                                       {"page", std::to_string(search.page)},
                                       {"size", std::to_string(search.size)}};
}

PasswordIssueEndpoint::PasswordIssueEndpoint(std::string baseURL, const PasswordIssueDataModel& member,
                                             APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/issue-password")) {
    // The phone goes first; the contact travels under "contact", never under its own key.
    const auto contact = member.phone ? member.phone : member.email;
    // With neither contact given, the "contact" key is absent rather than empty. A present but
    // empty phone hides the email, since the choice above tests presence.
    if (contact)
        body =
            textObject({{"mberId", member.memberID}, {"mberNm", member.memberName}, {"contact", *contact}});
    else
        body = textObject({{"mberId", member.memberID}, {"mberNm", member.memberName}});
}

PasswordResetEndpoint::PasswordResetEndpoint(std::string baseURL, const PasswordIssueDataModel& member,
                                             APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/reset-password")) {
    // Takes the same model as PasswordIssueEndpoint but encodes it whole, so the contact keys that
    // appear depend on the model's own encoding and not on the phone-first choice made there.
    body = encodeBody(member);
}

PasswordCheckEndpoint::PasswordCheckEndpoint(std::string baseURL, const Token& accessToken,
                                             const Token& refreshToken, const std::string& password,
                                             APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/member/check-password",
                            accessToken, refreshToken)) {
    body = textObject({{"password", password}});
}

SignupEndpoint::SignupEndpoint(std::string baseURL, const SignUpDataModel& signUp, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/user/sign-up")) {
    body = encodeBody(signUp);
}

// The enumerator is delete_ because delete is a C++ keyword.
UserCancelEndpoint::UserCancelEndpoint(std::string baseURL, const Token& accessToken,
                                       const Token& refreshToken, const std::string& password,
                                       APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::delete_, version, "/member", accessToken,
                            refreshToken)) {
    // This DELETE carries a body, and the password's key is "mberPw", not the "password" that
    // PasswordCheckEndpoint uses.
    body = textObject({{"mberPw", password}});
}

} // namespace vorka::api
