#pragma once

#include "api/models/Decimal.h"
#include "api/models/ServiceModel.h"
#include "api/models/UUID.h"

#include <cstdint>
#include <string>

namespace vorka::api {

// The query for the products of one payment; sent as query items, no JSON form.
struct PaymentProductDataModel {
    std::string orderID;
    std::int64_t page = 0;
    std::int64_t size = 0;
    std::string sort;
};

// One product line of a payment. It has no server number, so every construction and decoding
// draws a new id.
struct PaymentProductModel {
    std::string subID;
    ServiceProductType serviceType = ServiceProductType::staticVPN;
    Decimal productPrice;
    std::int64_t productCount = 0;
    Decimal discountPrice;
    std::string currency = "KRW";
    UUID id;

    static PaymentProductModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
