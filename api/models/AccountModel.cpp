/*
 * Translates the member's account between its JSON keys and typed fields. Only the member ID is
 * read without a fallback; a reply holding nothing but "mberId" gives empty texts, zero counts and
 * both receive flags off. encode writes every field, those left at their defaults included.
 */
#include "api/models/AccountModel.h"

namespace vorka::api {

AccountModel AccountModel::decode(const Keyed& c) {
    AccountModel m;
    m.memberID = c.decodeChecked<std::string>("mberId");
    m.memberName = c.decodeCheckedIfPresent<std::string>("mberNm").value_or("");
    m.email = c.decodeCheckedIfPresent<std::string>("email").value_or("");
    m.phone = c.decodeCheckedIfPresent<std::string>("phone").value_or("");
    // The flag arrives as text, and only an exact "Y" turns it on: "N", "y" or an absent key all
    // give false.
    m.isRecieveSMS = c.decodeCheckedIfPresent<std::string>("smsRcvYn").value_or("N") == "Y";
    m.isRecieveMail = c.decodeCheckedIfPresent<std::string>("mailRcvYn").value_or("N") == "Y";
    m.point = c.decodeCheckedIfPresent<std::int64_t>("point").value_or(0);
    m.ipTicket = c.decodeCheckedIfPresent<std::int64_t>("ipTicket").value_or(0);
    m.useServiceCount = c.decodeCheckedIfPresent<std::int64_t>("useSvCnt").value_or(0);
    m.expiredServiceCount = c.decodeCheckedIfPresent<std::int64_t>("expSvCnt").value_or(0);
    return m;
}

void AccountModel::encode(KeyedWriter& w) const {
    w.encode("mberId", memberID);
    w.encode("mberNm", memberName);
    w.encode("smsRcvYn", isRecieveSMS);
    w.encode("mailRcvYn", isRecieveMail);
    w.encode("useSvCnt", useServiceCount);
    w.encode("expSvCnt", expiredServiceCount);
    w.encode("email", email);
    w.encode("phone", phone);
    w.encode("point", point);
    w.encode("ipTicket", ipTicket);
}

} // namespace vorka::api
