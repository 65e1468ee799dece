/*
 * Carries the sign-up body to and from JSON. The verification number and the two consent flags are
 * optional on both sides; the other fields are read and written unconditionally.
 */
#include "api/models/SignUpDataModel.h"

namespace vorka::api {

SignUpDataModel SignUpDataModel::decode(const Keyed& c) {
    SignUpDataModel m;
    m.memberID = c.decode<std::string>("mberId");
    m.memberPassword = c.decode<std::string>("mberPw");
    m.memberName = c.decode<std::string>("mberNm");
    m.phoneVerificationID = c.decodeIfPresent<std::int64_t>("phoneVerificationId");
    // Stays empty when the key is missing, so a consent that was not sent differs from a refused
    // one, which is false.
    m.isTerms = c.decodeIfPresent<bool>("termsYn");
    m.isPrivacy = c.decodeIfPresent<bool>("privacyYn");
    m.email = c.decode<std::string>("email");
    m.phone = c.decode<std::string>("phone");
    m.authType = c.decode<SignUpAuthType>("authType");
    return m;
}

void SignUpDataModel::encode(KeyedWriter& w) const {
    w.encode("mberId", memberID);
    w.encode("mberPw", memberPassword);
    w.encode("mberNm", memberName);
    w.encodeIfPresent("phoneVerificationId", phoneVerificationID);
    w.encodeIfPresent("termsYn", isTerms);
    w.encodeIfPresent("privacyYn", isPrivacy);
    w.encode("email", email);
    w.encode("phone", phone);
    w.encode("authType", authType);
}

} // namespace vorka::api
