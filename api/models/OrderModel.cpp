/*
 * Writes the bodies that open, complete and cancel an order, and reads the server's answers to the
 * first two.
 */
#include "api/models/OrderModel.h"

namespace vorka::api {

void OrderDataModel::encode(KeyedWriter& w) const {
    w.encode("uuid", uuid);
    w.encode("subId", subID);
    w.encode("prdCode", productCode);
    w.encode("ordId", orderID);
    // Goes out as a JSON number; an amount that cannot be printed exactly makes the Decimal
    // encoder throw std::range_error.
    w.encode("ordAmt", orderAmount);
}

OrderModel OrderModel::decode(const Keyed& c) {
    return OrderModel{c.decodeChecked<std::string>("ordId")};
}

void OrderModel::encode(KeyedWriter& w) const {
    w.encode("ordId", orderID);
}

void OrderCompleteDataModel::encode(KeyedWriter& w) const {
    w.encode("ordId", orderID);
    w.encode("transactionId", transactionID);
}

OrderCompleteModel OrderCompleteModel::decode(const Keyed& c) {
    OrderCompleteModel m;
    // -1 marks an answer without a payment number, and encode writes that -1 like a real one.
    m.payNo = c.decodeCheckedIfPresent<std::int64_t>("payNo").value_or(-1);
    m.transactionID = c.decodeCheckedIfPresent<std::string>("transactionID").value_or("");
    return m;
}

void OrderCompleteModel::encode(KeyedWriter& w) const {
    w.encode("payNo", payNo);
    w.encode("transactionID", transactionID);
}

void OrderCancelDataModel::encode(KeyedWriter& w) const {
    w.encode("ordId", orderID);
    w.encode("errorCode", errorCode);
    w.encodeIfPresent("errorMessage", errorMessage);
}

} // namespace vorka::api
