#pragma once

#include "api/models/Decimal.h"
#include "api/models/ServiceModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::api {

enum class PaymentStatus { completed, waiting, expired, allCanceled, partialCanceld };

// The server names payment methods in Korean.
enum class PaymentMethod {
    point,
    card,
    kakaoPay,
    naverPay,
    samsungPay,
    tossPay,
    payco,
    virtualAccount,
    account,
    phone,
    billing,
    ios,
};

template <> struct EnumTexts<PaymentStatus> {
    static constexpr std::array<std::pair<PaymentStatus, std::string_view>, 5> values{{
        {PaymentStatus::completed, "completed"},
        {PaymentStatus::waiting, "waiting"},
        {PaymentStatus::expired, "expired"},
        {PaymentStatus::allCanceled, "all_canceled"},
        {PaymentStatus::partialCanceld, "partial_canceled"},
    }};
};
template <> struct EnumTexts<PaymentMethod> {
    static constexpr std::array<std::pair<PaymentMethod, std::string_view>, 12> values{{
        {PaymentMethod::point, "포인트결제"},
        {PaymentMethod::card, "카드"},
        {PaymentMethod::kakaoPay, "카카오페이"},
        {PaymentMethod::naverPay, "네이버페이"},
        {PaymentMethod::samsungPay, "삼성페이"},
        {PaymentMethod::tossPay, "토스페이"},
        {PaymentMethod::payco, "페이코"},
        {PaymentMethod::virtualAccount, "가상계좌"},
        {PaymentMethod::account, "계좌이체"},
        {PaymentMethod::phone, "휴대폰"},
        {PaymentMethod::billing, "정기결제"},
        {PaymentMethod::ios, "iOS결제"},
    }};
};

// Payment texts compare as Unicode text: a decomposed Hangul name is the same name.
std::optional<PaymentStatus> paymentStatusFrom(std::string_view text);
std::optional<PaymentMethod> paymentMethodFrom(std::string_view text);

template <> struct Decodable<PaymentStatus> { static PaymentStatus decode(const Value& v); };
template <> struct Decodable<PaymentMethod> { static PaymentMethod decode(const Value& v); };

// The payment-history query; sent as query items, no JSON form.
struct PaymentListDataModel {
    std::int64_t page = 0;
    std::int64_t size = 0;
    std::string sort;
};

// One row of the payment history. Its identifier is the order ID it was built or decoded with.
struct PaymentModel {
    std::string id;
    std::string orderID;
    ServiceProductType serviceType = ServiceProductType::staticVPN;
    Decimal productPrice;
    PaymentStatus paymentStatus = PaymentStatus::completed;
    PaymentMethod paymentMethod = PaymentMethod::card;
    Decimal paymentAmount;
    std::string currency = "KRW";
    std::string registDate;
    std::optional<std::string> receipt;
    std::optional<std::string> virtDueDate;

    static PaymentModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
