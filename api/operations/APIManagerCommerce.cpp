/*
 * Runs the order, product and payment-history requests of APIManager. A call first asks prepare
 * for the access token, then builds a one-use endpoint from the result and sends it through the
 * client of that same configuration snapshot. Tokens in the reply's headers are stored before the
 * decoded value goes back to the caller. The refresh token is not sent: prepare is asked for
 * access alone, and the endpoints get std::nullopt in its place.
 */
#include "api/operations/APIManager.h"
#include "api/operations/CommerceEndpoints.h"

namespace vorka::api {

OrderModel APIManager::placeOrder(const OrderDataModel& order, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // keep stores the reply's tokens and then hands the body over by value, so .data is moved out
    // of a temporary and the envelope around the order is dropped.
    return keep(send<BodyModel<OrderModel>>(
                    p, OrderEndpoint(p.baseURL, p.accessToken, std::nullopt, order, version), stop))
        .data;
}

OrderCompleteModel APIManager::finishOrder(const std::string& orderID, const std::string& transactionID,
                                           APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // Filled by position, order ID first. Both arguments are strings, so a swap would still
    // compile.
    const OrderCompleteDataModel completion{orderID, transactionID};
    return keep(send<BodyModel<OrderCompleteModel>>(
                    p, OrderCompleteEndpoint(p.baseURL, p.accessToken, std::nullopt, completion, version),
                    stop))
        .data;
}

bool APIManager::cancelOrder(const OrderCancelDataModel& cancellation, APIVersion version,
                             std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // The reply stays whole in a local because both halves are needed: statusOf reads its value,
    // keepTokens its headers. Tokens are therefore kept even when the status is false.
    auto reply = send<BodyModel<CodeMessageModel>>(
        p, OrderCancelEndpoint(p.baseURL, p.accessToken, std::nullopt, cancellation, version), stop);
    const bool status = statusOf(reply.value);
    keepTokens(reply.headers);
    return status;
}

bool APIManager::checkOrderToken(const std::string& uuid, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // StatusModel has its status at the top level, so there is no data to unwrap here.
    return keep(send<StatusModel>(
                    p, OrderTokenEndpoint(p.baseURL, p.accessToken, std::nullopt, uuid, version), stop))
        .status;
}

std::vector<ProductInfoModel> APIManager::fetchProducts(ServiceProductType serviceType,
                                                        VPNServicePaymentType payType, APIVersion version,
                                                        std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    const ProductInfoDataModel filter(serviceType, payType);
    return keep(send<BodyModel<std::vector<ProductInfoModel>>>(
                    p, ProductEndpoint(p.baseURL, p.accessToken, std::nullopt, filter, version), stop))
        .data;
}

PageBodyModel<PaymentModel> APIManager::fetchPaymentList(const PaymentListDataModel& paging,
                                                         APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // The page is returned whole rather than just its data, so the caller can also read its
    // status.
    return keep(send<PageBodyModel<PaymentModel>>(
        p, PaymentListEndpoint(p.baseURL, p.accessToken, std::nullopt, paging, version), stop));
}

PaymentDetailModel APIManager::fetchPaymentDetail(const std::string& orderID, APIVersion version,
                                                  std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    return keep(send<BodyModel<PaymentDetailModel>>(
                    p, PaymentDetailEndpoint(p.baseURL, p.accessToken, std::nullopt, orderID, version), stop))
        .data;
}

PageBodyModel<PaymentProductModel> APIManager::fetchPaymentProductList(const PaymentProductDataModel& paging,
                                                                       APIVersion version,
                                                                       std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // paging carries the order ID too: the endpoint puts that in the path, and page, size and sort
    // in the query.
    return keep(send<PageBodyModel<PaymentProductModel>>(
        p, PaymentProductListEndpoint(p.baseURL, p.accessToken, std::nullopt, paging, version), stop));
}

} // namespace vorka::api
