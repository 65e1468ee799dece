/*
 * Builds the requests for orders, products and payment history. Each constructor has makeEndpoint
 * fill the Endpoint base with the method, path and tokens, then adds the rest: the order requests
 * that post carry an encoded body, while product and list requests carry query items. IDs that
 * become part of a path go through encodePathSegment first. Nothing is sent here; APIManager
 * passes the finished object to its client.
 */
#include "api/operations/CommerceEndpoints.h"

namespace vorka::api {

namespace {

// Gives both paged lists the same three query items. Page 2, size 20 and sort "desc" become
// page=2, size=20 and sort=desc. The numbers are not checked, so a zero or negative value is
// passed on as it is.
std::vector<QueryItem> pageQuery(std::int64_t page, std::int64_t size, const std::string& sort) {
    return {{"page", std::to_string(page)}, {"size", std::to_string(size)}, {"sort", sort}};
}

} // namespace

OrderEndpoint::OrderEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                             const OrderDataModel& order, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/appstore/payment/ord",
                            accessToken, refreshToken)) {
    // The model is encoded at once, so the endpoint keeps no reference to the caller's order.
    body = encodeBody(order);
}

OrderCompleteEndpoint::OrderCompleteEndpoint(std::string baseURL, const Token& accessToken,
                                             const Token& refreshToken,
                                             const OrderCompleteDataModel& completion, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/appstore/payment/complete",
                            accessToken, refreshToken)) {
    body = encodeBody(completion);
}

// A cancellation is a POST of its own to a path below that of the order, with its details in the
// body.
OrderCancelEndpoint::OrderCancelEndpoint(std::string baseURL, const Token& accessToken,
                                         const Token& refreshToken, const OrderCancelDataModel& cancellation,
                                         APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/appstore/payment/ord/failure",
                            accessToken, refreshToken)) {
    body = encodeBody(cancellation);
}

// A base is initialised before the members, whatever the code's layout, so the path reads uuid
// before it is moved into the member. The member keeps the text unencoded.
OrderTokenEndpoint::OrderTokenEndpoint(std::string baseURL, const Token& accessToken,
                                       const Token& refreshToken, std::string uuid, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/appstore/ord/" + encodePathSegment(uuid) + "/exists", accessToken,
                            refreshToken)),
      uuid(std::move(uuid)) {}

ProductEndpoint::ProductEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                 const ProductInfoDataModel& filter, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/payment/service/products",
                            accessToken, refreshToken)) {
    // The filter travels in the query because this is a GET; the second item takes its name from
    // the constant in the header.
    queryItem =
        std::vector<QueryItem>{{"srvType", filter.serviceType}, {productPayTypeQueryItem, filter.payType}};
}

PaymentListEndpoint::PaymentListEndpoint(std::string baseURL, const Token& accessToken,
                                         const Token& refreshToken, const PaymentListDataModel& paging,
                                         APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/history/payments", accessToken,
                            refreshToken)) {
    queryItem = pageQuery(paging.page, paging.size, paging.sort);
}

// As in OrderTokenEndpoint, the path reads orderID before the move. Order "A1" gives
// "/history/payment/A1", with "payment" in the singular, unlike the list's "/history/payments".
PaymentDetailEndpoint::PaymentDetailEndpoint(std::string baseURL, const Token& accessToken,
                                             const Token& refreshToken, std::string orderID,
                                             APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/history/payment/" + encodePathSegment(orderID), accessToken, refreshToken)),
      orderID(std::move(orderID)) {}

// The order ID is part of the path and not of the query: order "A1" gives
// "/history/payment/A1/products". It is copied, since paging is const and still read in the body.
PaymentProductListEndpoint::PaymentProductListEndpoint(std::string baseURL, const Token& accessToken,
                                                       const Token& refreshToken,
                                                       const PaymentProductDataModel& paging,
                                                       APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/history/payment/" + encodePathSegment(paging.orderID) + "/products",
                            accessToken, refreshToken)),
      orderID(paging.orderID) {
    queryItem = pageQuery(paging.page, paging.size, paging.sort);
}

} // namespace vorka::api
