#pragma once

#include "api/models/Decimal.h"
#include "api/transport/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::api {

// The body that opens an order. The product code is a text here, unlike in ProductInfoModel.
struct OrderDataModel {
    std::string uuid;
    std::string subID;
    std::string productCode;
    std::string orderID;
    Decimal orderAmount;

    void encode(KeyedWriter& w) const;
};

// The order identifier the server returns.
struct OrderModel {
    std::string orderID;

    static OrderModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// The report of a finished purchase ("transactionId" with a small d).
struct OrderCompleteDataModel {
    std::string orderID;
    std::string transactionID;

    void encode(KeyedWriter& w) const;
};

// The server's answer to it ("transactionID" with a capital D).
struct OrderCompleteModel {
    std::int64_t payNo = -1;
    std::string transactionID;

    static OrderCompleteModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

enum class OrderCancelErrorCode { userCancel };

template <> struct EnumTexts<OrderCancelErrorCode> {
    static constexpr std::array<std::pair<OrderCancelErrorCode, std::string_view>, 1> values{{
        {OrderCancelErrorCode::userCancel, "USER_CANCELLED"},
    }};
};

// The report of an order the member gave up; its error code is always the user's cancel.
struct OrderCancelDataModel {
    std::string orderID;
    std::string errorCode;
    std::optional<std::string> errorMessage;

    explicit OrderCancelDataModel(std::string orderID, std::optional<std::string> errorMessage = std::nullopt)
        : orderID(std::move(orderID)), errorCode(rawValue(OrderCancelErrorCode::userCancel)),
          errorMessage(std::move(errorMessage)) {}

    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
