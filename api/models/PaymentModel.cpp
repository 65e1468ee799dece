/*
 * Reads and writes one row of the payment list and supplies the enum reads that the payment detail
 * shares. Status and method texts are matched by fromCanonicalText on two routes: the Decodable
 * forms report a bad value through the JSON value itself, while the keyed reads throw an
 * APIClientError that names the key.
 */
#include "api/models/PaymentModel.h"

#include "api/models/PaymentReads.h"
#include "api/models/UnicodeText.h"

namespace vorka::api {

// Gives nothing for a text that matches no status; readStatus turns that into an error.
std::optional<PaymentStatus> paymentStatusFrom(std::string_view text) {
    return fromCanonicalText<PaymentStatus>(text);
}

std::optional<PaymentMethod> paymentMethodFrom(std::string_view text) {
    return fromCanonicalText<PaymentMethod>(text);
}

namespace {
template <class E> E decodeCanonical(const Value& v) {
    // Must come before get_ref, which throws the JSON library's own type error when the value is
    // not a string.
    if (!v.json().is_string()) v.mismatch("String");
    // A reference into the JSON value, not a copy, so it is valid only as long as that value is.
    const auto& text = v.json().get_ref<const std::string&>();
    if (auto e = fromCanonicalText<E>(text)) return *e;
    v.fail(DecodingError::Kind::dataCorrupted, "String",
           "Cannot initialize value from invalid String value " + text);
}
} // namespace

PaymentStatus Decodable<PaymentStatus>::decode(const Value& v) {
    return decodeCanonical<PaymentStatus>(v);
}
PaymentMethod Decodable<PaymentMethod>::decode(const Value& v) {
    return decodeCanonical<PaymentMethod>(v);
}

namespace payment {

PaymentStatus readStatus(const Keyed& c) {
    if (auto status = paymentStatusFrom(c.decodeChecked<std::string>("payStts"))) return *status;
    throw APIClientError::decodingFailed("payStts", "PaymentStatus 캐스팅 실패");
}

PaymentMethod readMethod(const Keyed& c) {
    if (auto method = paymentMethodFrom(c.decodeChecked<std::string>("payMthd"))) return *method;
    throw APIClientError::decodingFailed("payMthd", "PaymentMethod 캐스팅 실패");
}

ServiceProductType readServiceType(const Keyed& c) {
    // An unknown service type becomes staticVPN instead of an error, so a new kind from the server
    // does not make the payment unreadable. The fallback covers the matching only, not the read of
    // the key.
    return fromCanonicalText<ServiceProductType>(c.decodeChecked<std::string>("srvType"))
        .value_or(ServiceProductType::staticVPN);
}

} // namespace payment

PaymentModel PaymentModel::decode(const Keyed& c) {
    PaymentModel m;
    m.paymentStatus = payment::readStatus(c);
    m.orderID = c.decodeChecked<std::string>("ordId");
    m.paymentMethod = payment::readMethod(c);
    m.serviceType = payment::readServiceType(c);
    m.paymentAmount = c.decodeChecked<Decimal>("payAmt");
    m.currency = c.decodeCheckedIfPresent<std::string>("currency").value_or("KRW");
    m.registDate = c.decodeChecked<std::string>("regDate");
    m.receipt = c.decodeCheckedIfPresent<std::string>("receipt");
    m.productPrice = c.decodeChecked<Decimal>("prdPrice");
    m.virtDueDate = c.decodeCheckedIfPresent<std::string>("virtDueDate");
    // Copied from the order ID, so it has to come after that read; encode writes the order ID but
    // not this copy.
    m.id = m.orderID;
    return m;
}

void PaymentModel::encode(KeyedWriter& w) const {
    w.encode("payStts", paymentStatus);
    w.encode("ordId", orderID);
    w.encode("payMthd", paymentMethod);
    w.encode("srvType", serviceType);
    w.encode("payAmt", paymentAmount);
    w.encode("regDate", registDate);
    w.encode("prdPrice", productPrice);
    w.encode("currency", currency);
    w.encodeIfPresent("receipt", receipt);
    w.encodeIfPresent("virtDueDate", virtDueDate);
}

} // namespace vorka::api
