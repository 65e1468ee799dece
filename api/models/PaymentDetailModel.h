#pragma once

#include "api/models/PaymentModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::api {

// The cancellation of a payment. In a detail its keys stand beside the detail's own.
struct PaymentCancelModel {
    std::int64_t point = 0;
    Decimal amount;
    std::string date;

    static PaymentCancelModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// The virtual bank account a payment is to be made into; flat in a detail as well.
struct VirtualAccountInfoModel {
    std::string provider;
    std::optional<std::string> accountHolder;
    std::string accountNumber;
    std::string virtualDueDate;

    static VirtualAccountInfoModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// One payment in detail.
struct PaymentDetailModel {
    PaymentStatus paymentStatus = PaymentStatus::completed;
    std::string orderID;
    Decimal orderAmount;
    std::int64_t orderQuantity = 0;
    std::int64_t staticQuantity = 0;
    std::int64_t dynamicQuantity = 0;
    Decimal productPrice;
    std::string currency = "KRW";
    ServiceProductType serviceType = ServiceProductType::staticVPN;
    std::int64_t paymentPoint = 0;
    Decimal paymentAmount;
    std::string paymentDate;
    PaymentMethod paymentMethod = PaymentMethod::card;
    std::optional<std::string> receipt;
    // Present only when the detail carries a complete cancellation or account; never written.
    std::optional<PaymentCancelModel> cancelInfo;
    std::optional<VirtualAccountInfoModel> virtualAccountInfo;

    static PaymentDetailModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
