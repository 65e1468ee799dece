/*
 * Declares one type per commerce request, each a plain Endpoint whose constructor does all the
 * work. APIManager builds one for a single call and hands it on as a const Endpoint&, so the
 * client sees only the base part. Each constructor takes both tokens, and APIManager's operations
 * pass std::nullopt as the refresh token.
 */
#pragma once

// Endpoint descriptions of orders, products and the member's payment history.

#include "api/models/OrderModel.h"
#include "api/models/PaymentModel.h"
#include "api/models/PaymentProductModel.h"
#include "api/models/ProductInfoModel.h"
#include "api/operations/EndpointBase.h"

namespace vorka::api {

// The name of the payment-type query item of the product list.
inline constexpr const char* productPayTypeQueryItem = "payType";

struct OrderEndpoint : Endpoint {
    OrderEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                  const OrderDataModel& order, APIVersion version);
};

// Sent once a purchase has a transaction ID, which goes in the body along with the order ID.
struct OrderCompleteEndpoint : Endpoint {
    OrderCompleteEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                          const OrderCompleteDataModel& completion, APIVersion version);
};

struct OrderCancelEndpoint : Endpoint {
    OrderCancelEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                        const OrderCancelDataModel& cancellation, APIVersion version);
};

struct OrderTokenEndpoint : Endpoint {
    OrderTokenEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                       std::string uuid, APIVersion version);
    // Kept as the caller gave it; the path holds the encoded form. Changing it later does not
    // change the path.
    std::string uuid;
};

// The filter is read during construction only and ends up as two query items.
struct ProductEndpoint : Endpoint {
    ProductEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                    const ProductInfoDataModel& filter, APIVersion version);
};

struct PaymentListEndpoint : Endpoint {
    PaymentListEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                        const PaymentListDataModel& paging, APIVersion version);
};

struct PaymentDetailEndpoint : Endpoint {
    PaymentDetailEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                          std::string orderID, APIVersion version);
    std::string orderID;
};

struct PaymentProductListEndpoint : Endpoint {
    PaymentProductListEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                               const PaymentProductDataModel& paging, APIVersion version);
    // A copy of paging.orderID, which the path has already used in encoded form.
    std::string orderID;
};

} // namespace vorka::api
