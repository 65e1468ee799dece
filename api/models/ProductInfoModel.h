#pragma once

#include "api/models/Decimal.h"
#include "api/models/ServiceModel.h"

#include <cstdint>
#include <string>

namespace vorka::api {

// The parameters of the product-list request, kept as the raw texts sent as query items.
struct ProductInfoDataModel {
    std::string serviceType;
    std::string payType;

    ProductInfoDataModel(ServiceProductType serviceType, VPNServicePaymentType payType)
        : serviceType(rawValue(serviceType)), payType(rawValue(payType)) {}
};

// One product for sale.
struct ProductInfoModel {
    std::int64_t code = 0;
    std::int64_t count = 0;
    Decimal price;
    Decimal discount;

    static ProductInfoModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
