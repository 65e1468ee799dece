/*
 * Reads and writes one product for sale as JSON; a missing discount becomes a default Decimal.
 */
#include "api/models/ProductInfoModel.h"

namespace vorka::api {

ProductInfoModel ProductInfoModel::decode(const Keyed& c) {
    ProductInfoModel m;
    m.code = c.decodeChecked<std::int64_t>("prdCode");
    m.count = c.decodeChecked<std::int64_t>("prdCnt");
    // The price travels under "prdPriceIos" in both directions, so a change here needs the same
    // one in encode.
    m.price = c.decodeChecked<Decimal>("prdPriceIos");
    m.discount = c.decodeCheckedIfPresent<Decimal>("prdDisc").value_or(Decimal());
    return m;
}

void ProductInfoModel::encode(KeyedWriter& w) const {
    w.encode("prdCode", code);
    w.encode("prdCnt", count);
    w.encode("prdDisc", discount);
    w.encode("prdPriceIos", price);
}

} // namespace vorka::api
