/*
 * Carries out the checks, verifications, ID and password recovery, sign-up and cancellation of a
 * member. Most of these need no sign-in: they prepare with Tokens::none and take only the value of
 * the reply, so its headers are dropped and the stored tokens stay untouched. checkPassword sends
 * the access token and cancelMembership both tokens, and these two store the tokens a reply
 * brings. Replies made of a code and a message are reduced to one bool by statusOf, which
 * cancelOrder uses too.
 */
#include "api/operations/APIManager.h"
#include "api/operations/MemberEndpoints.h"

namespace vorka::api {

// A false status is an ordinary answer here, not an exception, and the caller gets no reason with
// it: code and message go to the debug line alone. Code "A1" with message "expired" gives the line
// "A1 expired". The text is joined before debugLine is entered, so that work is done for every
// false status, whatever the debug mode.
bool APIManager::statusOf(const BodyModel<CodeMessageModel>& reply) const {
    if (!reply.status) debugLine(reply.data.code + " " + reply.data.message);
    return reply.status;
}

bool APIManager::checkIDDuplicate(const std::string& id, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The server's status goes back as it came, without being inverted, so true has the sense of
    // the server's answer and not necessarily that of the method's name.
    return send<StatusModel>(p, IDDuplicateEndpoint(p.baseURL, id, version), stop).value.status;
}

bool APIManager::checkEmailDuplicate(const std::string& email, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    return send<StatusModel>(p, EmailDuplicateEndpoint(p.baseURL, email, version), stop).value.status;
}

bool APIManager::sendEmailVerification(const std::string& memberID, const std::string& email,
                                       APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The endpoint takes the address before the member ID, the reverse of this method's own
    // parameters. Both are strings, so the compiler would not notice a swap.
    return statusOf(send<BodyModel<CodeMessageModel>>(
                        p, EmailVerificateEndpoint(p.baseURL, email, memberID, version), stop)
                        .value);
}

bool APIManager::checkEmailVerification(const std::string& email, const std::string& code, APIVersion version,
                                        std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // A status of false in the reply comes back as false, while a failed request throws, so the
    // caller can tell a refusal from a request that got no usable answer.
    return statusOf(send<BodyModel<CodeMessageModel>>(
                        p, EmailVerificateCodeEndpoint(p.baseURL, email, code, version), stop)
                        .value);
}

bool APIManager::sendPhoneVerification(const std::string& memberID, const std::string& phone,
                                       APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // As with e-mail, the contact comes before the member ID in the endpoint's arguments.
    return statusOf(send<BodyModel<CodeMessageModel>>(
                        p, PhoneVerificateEndpoint(p.baseURL, phone, memberID, version), stop)
                        .value);
}

bool APIManager::checkPhoneVerification(const std::string& phone, const std::string& code, APIVersion version,
                                        std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    return statusOf(send<BodyModel<CodeMessageModel>>(
                        p, PhoneVerificateCodeEndpoint(p.baseURL, phone, code, version), stop)
                        .value);
}

std::string APIManager::findIDByPhone(const std::string& memberName, const std::string& phone,
                                      APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The places are name, e-mail, phone and contact. The three searches by this model share
    // IDFindEndpoint and each fills just one of the last three places, so the filled place is what
    // tells the requests apart.
    const IDFindDataModel search{memberName, std::nullopt, phone, std::nullopt};
    return send<BodyModel<std::string>>(p, IDFindEndpoint(p.baseURL, search, version), stop).value.data;
}

std::string APIManager::findIDByEmail(const std::string& memberName, const std::string& email,
                                      APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The address belongs in the second place; one place further on it would be sent as a phone
    // number.
    const IDFindDataModel search{memberName, email, std::nullopt, std::nullopt};
    return send<BodyModel<std::string>>(p, IDFindEndpoint(p.baseURL, search, version), stop).value.data;
}

bool APIManager::findIDMessage(const std::string& memberName, const std::string& contact, APIVersion version,
                               std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // Only the last place is filled, and the reply is decoded as a code and a message instead of
    // an ID, so the caller learns whether it succeeded but not the ID itself.
    const IDFindDataModel search{memberName, std::nullopt, std::nullopt, contact};
    return statusOf(
        send<BodyModel<CodeMessageModel>>(p, IDFindEndpoint(p.baseURL, search, version), stop).value);
}

PageBodyModel<IDsFindModel> APIManager::findIDs(const IDsFindDataModel& search, APIVersion version,
                                                std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The value is moved out of the temporary reply into a local, as it is needed twice: for the
    // status test and as the result.
    auto reply =
        send<PageBodyModel<IDsFindModel>>(p, IDsFindEndpoint(p.baseURL, search, version), stop).value;
    // A false status is only logged and the page is returned all the same, so the caller has to
    // read its status. The data is no code and message, so statusOf does not fit and the line
    // holds the data as JSON.
    if (!reply.status) debugLine(encodeJson(reply.data));
    return reply;
}

bool APIManager::issuePasswordByPhone(const std::string& memberID, const std::string& memberName,
                                      const std::string& phone, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The places are member ID, name, e-mail and phone. The contact not used is std::nullopt, not
    // an empty text.
    const PasswordIssueDataModel member{memberID, memberName, std::nullopt, phone};
    return statusOf(
        send<BodyModel<CodeMessageModel>>(p, PasswordIssueEndpoint(p.baseURL, member, version), stop).value);
}

bool APIManager::issuePasswordByEmail(const std::string& memberID, const std::string& memberName,
                                      const std::string& email, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    const PasswordIssueDataModel member{memberID, memberName, email, std::nullopt};
    return statusOf(
        send<BodyModel<CodeMessageModel>>(p, PasswordIssueEndpoint(p.baseURL, member, version), stop).value);
}

bool APIManager::resetPasswordByPhone(const std::string& memberID, const std::string& memberName,
                                      const std::string& phone, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // The model is the same as for issuing a password; the endpoint alone makes this a reset.
    const PasswordIssueDataModel member{memberID, memberName, std::nullopt, phone};
    return statusOf(
        send<BodyModel<CodeMessageModel>>(p, PasswordResetEndpoint(p.baseURL, member, version), stop).value);
}

bool APIManager::resetPasswordByEmail(const std::string& memberID, const std::string& memberName,
                                      const std::string& email, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    const PasswordIssueDataModel member{memberID, memberName, email, std::nullopt};
    return statusOf(
        send<BodyModel<CodeMessageModel>>(p, PasswordResetEndpoint(p.baseURL, member, version), stop).value);
}

bool APIManager::checkPassword(const std::string& password, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // The body is decoded as a bare bool with no status or data around it. keep is still needed,
    // since the reply to a signed-in request may bring new tokens.
    return keep(send<bool>(
        p, PasswordCheckEndpoint(p.baseURL, p.accessToken, std::nullopt, password, version), stop));
}

bool APIManager::signUp(const SignUpDataModel& signUp, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // Tokens in this reply are not stored, so signing up leaves the storage as it was.
    return send<StatusModel>(p, SignupEndpoint(p.baseURL, signUp, version), stop).value.status;
}

bool APIManager::cancelMembership(const std::string& password, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    auto reply = send<BodyModel<CodeMessageModel>>(
        p, UserCancelEndpoint(p.baseURL, p.accessToken, p.refreshToken, password, version), stop);
    // The status is held in a local so that the reply's tokens are stored before returning,
    // whether or not the server accepted the cancellation.
    const bool status = statusOf(reply.value);
    keepTokens(reply.headers);
    return status;
}

} // namespace vorka::api
