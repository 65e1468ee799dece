/*
 * Reads and writes one payment in detail. The status, method and service type go through the
 * shared payment reads, and the remaining fields are read by key, some with fallbacks.
 * Cancellation and virtual account data are then tried on the same flat object, and a failure
 * there leaves just that part empty.
 */
#include "api/models/PaymentDetailModel.h"

#include "api/models/PaymentReads.h"

namespace vorka::api {

PaymentCancelModel PaymentCancelModel::decode(const Keyed& c) {
    PaymentCancelModel m;
    m.point = c.decodeCheckedIfPresent<std::int64_t>("cnlPoint").value_or(0);
    m.amount = c.decodeChecked<Decimal>("cnlAmt");
    m.date = c.decodeChecked<std::string>("cnlDate");
    return m;
}

void PaymentCancelModel::encode(KeyedWriter& w) const {
    w.encode("cnlPoint", point);
    w.encode("cnlAmt", amount);
    w.encode("cnlDate", date);
}

VirtualAccountInfoModel VirtualAccountInfoModel::decode(const Keyed& c) {
    VirtualAccountInfoModel m;
    m.provider = c.decodeChecked<std::string>("provider");
    // The one optional field of the account: without a holder the account still counts as
    // complete, unlike without its number or due date.
    m.accountHolder = c.decodeCheckedIfPresent<std::string>("accHolder");
    m.accountNumber = c.decodeChecked<std::string>("accNum");
    m.virtualDueDate = c.decodeChecked<std::string>("virtDueDate");
    return m;
}

void VirtualAccountInfoModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("accHolder", accountHolder);
    w.encode("accNum", accountNumber);
    w.encode("virtDueDate", virtualDueDate);
    w.encode("provider", provider);
}

namespace {
// A part of the detail that may be missing: any decoding failure only leaves it out.
template <class T> std::optional<T> decodeOptionalPart(const Keyed& c) {
    // Only these two exception types are absorbed; anything else leaves the function and ends the
    // decoding of the whole detail. Use it just for parts that may be dropped silently.
    try {
        return T::decode(c);
    } catch (const APIClientError&) {
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}
} // namespace

// An unknown status or method throws and ends the decoding, while an unknown service type falls
// back to a default.
PaymentDetailModel PaymentDetailModel::decode(const Keyed& c) {
    PaymentDetailModel m;
    m.paymentStatus = payment::readStatus(c);
    m.orderID = c.decodeChecked<std::string>("ordId");
    m.paymentMethod = payment::readMethod(c);
    m.serviceType = payment::readServiceType(c);
    m.orderAmount = c.decodeChecked<Decimal>("ordAmt");
    m.orderQuantity = c.decodeChecked<std::int64_t>("ordQuan");
    m.staticQuantity = c.decodeCheckedIfPresent<std::int64_t>("sttcQuan").value_or(0);
    m.dynamicQuantity = c.decodeCheckedIfPresent<std::int64_t>("dynmQuan").value_or(0);
    m.productPrice = c.decodeChecked<Decimal>("prdPrice");
    m.currency = c.decodeCheckedIfPresent<std::string>("currency").value_or("KRW");
    m.paymentPoint = c.decodeCheckedIfPresent<std::int64_t>("payPoint").value_or(0);
    // The paid amount may be absent here and becomes zero, whereas the list row in PaymentModel
    // reads the same key without a fallback.
    m.paymentAmount = c.decodeCheckedIfPresent<Decimal>("payAmt").value_or(Decimal());
    m.paymentDate = c.decodeCheckedIfPresent<std::string>("payDate").value_or("");
    m.receipt = c.decodeCheckedIfPresent<std::string>("receipt");
    // Reads from the detail's own object because the keys are not nested. If the amount cannot be
    // decoded, the whole cancellation is dropped, even when its date is there.
    m.cancelInfo = decodeOptionalPart<PaymentCancelModel>(c);
    m.virtualAccountInfo = decodeOptionalPart<VirtualAccountInfoModel>(c);
    return m;
}

// Does not write the cancellation or the account, so both are lost when a detail is written and
// read back.
void PaymentDetailModel::encode(KeyedWriter& w) const {
    w.encode("payStts", paymentStatus);
    w.encode("ordId", orderID);
    w.encode("payMthd", paymentMethod);
    w.encode("srvType", serviceType);
    w.encode("ordAmt", orderAmount);
    w.encode("ordQuan", orderQuantity);
    w.encode("payPoint", paymentPoint);
    w.encode("payAmt", paymentAmount);
    w.encode("payDate", paymentDate);
    w.encode("sttcQuan", staticQuantity);
    w.encode("dynmQuan", dynamicQuantity);
    w.encode("prdPrice", productPrice);
    w.encode("currency", currency);
    w.encodeIfPresent("receipt", receipt);
}

} // namespace vorka::api
