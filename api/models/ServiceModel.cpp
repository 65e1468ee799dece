/*
 * Turns one VPN line into a model from stored texts or from JSON, and back into JSON. Decoding
 * needs the line's number and subId; the other keys may be missing and then get defaults.
 */
#include "api/models/ServiceModel.h"

namespace vorka::api {

// In the initializers the inner name is the parameter and the outer one the field, so each move
// empties only the parameter.
ServiceModel::ServiceModel(std::int64_t no, std::string subID, std::string_view serviceKind,
                           std::string publicIP, std::string endDate, std::string_view paymentKind,
                           ServiceConnectType connectType, bool isEndService, std::string registDate,
                           bool hasUnpaidOrder)
    : no(no), subID(std::move(subID)), serviceType(fromRawValue<VPNServiceType>(serviceKind)),
      publicIP(std::move(publicIP)), endDate(std::move(endDate)),
      payType(fromRawValue<VPNServicePaymentType>(paymentKind)), connectType(connectType),
      isEndService(isEndService), registDate(std::move(registDate)), hasUnpaidOrder(hasUnpaidOrder) {}

ServiceModel ServiceModel::decode(const Keyed& c) {
    ServiceModel m;
    m.no = c.decodeChecked<std::int64_t>("no");
    m.subID = c.decodeChecked<std::string>("subId");
    // A text with no entry in the kind's EnumTexts, such as "ticket", leaves the field empty and
    // does not fail the decode.
    m.serviceType =
        fromRawValue<VPNServiceType>(c.decodeCheckedIfPresent<std::string>("srvType").value_or(""));
    m.publicIP = c.decodeCheckedIfPresent<std::string>("pubIp").value_or("");
    m.endDate = c.decodeCheckedIfPresent<std::string>("endDate").value_or("");
    m.payType =
        fromRawValue<VPNServicePaymentType>(c.decodeCheckedIfPresent<std::string>("payType").value_or(""));
    // Without the key the line counts as disconnected.
    m.connectType = c.decodeCheckedIfPresent<ServiceConnectType>("connectType")
                        .value_or(ServiceConnectType::disconnected);
    // Only the exact text "Y" means ended; "N", "y" or a missing key gives false.
    m.isEndService = c.decodeCheckedIfPresent<std::string>("serviceEndedYn").value_or("N") == "Y";
    m.registDate = c.decodeCheckedIfPresent<std::string>("regDate").value_or("");
    m.hasUnpaidOrder = c.decodeCheckedIfPresent<bool>("hasUnpaidOrder").value_or(false);
    return m;
}

void ServiceModel::encode(KeyedWriter& w) const {
    w.encode("subId", subID);
    // Goes through the optional write, as a line may have no known kind.
    w.encodeIfPresent("srvType", serviceType);
    w.encode("pubIp", publicIP);
    w.encode("regDate", registDate);
    w.encode("serviceEndedYn", isEndService);
    w.encode("no", no);
    w.encode("endDate", endDate);
    w.encodeIfPresent("payType", payType);
    w.encode("connectType", connectType);
    w.encode("hasUnpaidOrder", hasUnpaidOrder);
}

} // namespace vorka::api
