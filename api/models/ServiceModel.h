#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

// The kind of a line.
enum class VPNServiceType { staticVPN, dynamicVPN };
// Whether the server sees the line as connected.
enum class ServiceConnectType { connected, disconnected };
// How a line is paid.
enum class VPNServicePaymentType { normal, billing };
// What a product or payment bought.
enum class ServiceProductType { staticVPN, dynamicVPN, ticket };

template <> struct EnumTexts<VPNServiceType> {
    static constexpr std::array<std::pair<VPNServiceType, std::string_view>, 2> values{{
        {VPNServiceType::staticVPN, "static"},
        {VPNServiceType::dynamicVPN, "dynamic"},
    }};
};
template <> struct EnumTexts<ServiceConnectType> {
    static constexpr std::array<std::pair<ServiceConnectType, std::string_view>, 2> values{{
        {ServiceConnectType::connected, "connected"},
        {ServiceConnectType::disconnected, "disconnected"},
    }};
};
template <> struct EnumTexts<VPNServicePaymentType> {
    static constexpr std::array<std::pair<VPNServicePaymentType, std::string_view>, 2> values{{
        {VPNServicePaymentType::normal, "normal"},
        {VPNServicePaymentType::billing, "billing"},
    }};
};
template <> struct EnumTexts<ServiceProductType> {
    static constexpr std::array<std::pair<ServiceProductType, std::string_view>, 3> values{{
        {ServiceProductType::staticVPN, "static"},
        {ServiceProductType::dynamicVPN, "dynamic"},
        {ServiceProductType::ticket, "ticket"},
    }};
};

// One VPN line a member has bought. Its identifier is the line's number at the server.
struct ServiceModel {
    std::int64_t no = 0;
    std::string subID;
    std::optional<VPNServiceType> serviceType;
    std::string publicIP;
    std::string endDate;
    std::optional<VPNServicePaymentType> payType;
    ServiceConnectType connectType = ServiceConnectType::disconnected;
    bool isEndService = false;
    std::string registDate;
    bool hasUnpaidOrder = false;

    ServiceModel() = default;
    // From the texts the local store keeps: kinds that are no case text leave the field empty.
    ServiceModel(std::int64_t no, std::string subID, std::string_view serviceKind, std::string publicIP,
                 std::string endDate, std::string_view paymentKind, ServiceConnectType connectType,
                 bool isEndService, std::string registDate, bool hasUnpaidOrder);

    std::int64_t id() const { return no; }
    bool operator==(const ServiceModel&) const = default;

    static ServiceModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// The values of the service-list query; sent as query items, no JSON form.
struct ServiceDataModel {
    std::string connectType;
    std::int64_t page = 0;
    std::int64_t size = 0;
};

} // namespace vorka::api
