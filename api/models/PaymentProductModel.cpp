/*
 * Reads and writes one product line of a payment under the server's keys. A missing discount
 * becomes a default Decimal and a missing currency "KRW".
 */
#include "api/models/PaymentProductModel.h"

#include "api/models/PaymentReads.h"

namespace vorka::api {

PaymentProductModel PaymentProductModel::decode(const Keyed& c) {
    // This construction draws the id. No key is read or written for it, so a line that is encoded
    // and decoded again has a new id.
    PaymentProductModel m;
    m.subID = c.decodeChecked<std::string>("subId");
    m.productPrice = c.decodeChecked<Decimal>("prdPrice");
    m.productCount = c.decodeChecked<std::int64_t>("prdCnt");
    m.serviceType = payment::readServiceType(c);
    m.discountPrice = c.decodeCheckedIfPresent<Decimal>("discPrice").value_or(Decimal());
    m.currency = c.decodeCheckedIfPresent<std::string>("currency").value_or("KRW");
    return m;
}

void PaymentProductModel::encode(KeyedWriter& w) const {
    w.encode("subId", subID);
    w.encode("prdCnt", productCount);
    w.encode("discPrice", discountPrice);
    w.encode("srvType", serviceType);
    w.encode("prdPrice", productPrice);
    w.encode("currency", currency);
}

} // namespace vorka::api
