#include "api/models/ServiceModel.h"

namespace vorka::api {

namespace {

// Both line models read the same keys in the same order.
template <class M> M decodeLine(const Keyed& c) {
    M m;
    m.no = c.decodeChecked<std::int64_t>("no");
    m.subID = c.decodeChecked<std::string>("subId");
    m.serviceType =
        fromRawValue<VPNServiceType>(c.decodeCheckedIfPresent<std::string>("srvType").value_or(""));
    m.publicIP = c.decodeCheckedIfPresent<std::string>("pubIp").value_or("");
    m.endDate = c.decodeCheckedIfPresent<std::string>("endDate").value_or("");
    m.payType =
        fromRawValue<VPNServicePaymentType>(c.decodeCheckedIfPresent<std::string>("payType").value_or(""));
    m.connectType = c.decodeCheckedIfPresent<ServiceConnectType>("connectType")
                        .value_or(ServiceConnectType::disconnected);
    m.isEndService = c.decodeCheckedIfPresent<std::string>("serviceEndedYn").value_or("N") == "Y";
    m.registDate = c.decodeCheckedIfPresent<std::string>("regDate").value_or("");
    m.hasUnpaidOrder = c.decodeCheckedIfPresent<bool>("hasUnpaidOrder").value_or(false);
    return m;
}

template <class M> void encodeLineHead(const M& m, KeyedWriter& w) {
    w.encode("subId", m.subID);
    w.encodeIfPresent("srvType", m.serviceType);
    w.encode("pubIp", m.publicIP);
    w.encode("regDate", m.registDate);
    w.encode("serviceEndedYn", m.isEndService);
    w.encode("no", m.no);
    w.encode("endDate", m.endDate);
    w.encodeIfPresent("payType", m.payType);
}

} // namespace

ServiceModel::ServiceModel(std::int64_t no, std::string subID, std::string_view serviceKind,
                           std::string publicIP, std::string endDate, std::string_view paymentKind,
                           ServiceConnectType connectType, bool isEndService, std::string registDate,
                           bool hasUnpaidOrder)
    : no(no), subID(std::move(subID)), serviceType(fromRawValue<VPNServiceType>(serviceKind)),
      publicIP(std::move(publicIP)), endDate(std::move(endDate)),
      payType(fromRawValue<VPNServicePaymentType>(paymentKind)), connectType(connectType),
      isEndService(isEndService), registDate(std::move(registDate)), hasUnpaidOrder(hasUnpaidOrder) {}

ServiceModel ServiceModel::decode(const Keyed& c) {
    return decodeLine<ServiceModel>(c);
}

void ServiceModel::encode(KeyedWriter& w) const {
    encodeLineHead(*this, w);
    w.encode("connectType", connectType);
    w.encode("hasUnpaidOrder", hasUnpaidOrder);
}

ServiceDetailModel ServiceDetailModel::decode(const Keyed& c) {
    return decodeLine<ServiceDetailModel>(c);
}

void ServiceDetailModel::encode(KeyedWriter& w) const {
    encodeLineHead(*this, w);
    w.encode("hasUnpaidOrder", hasUnpaidOrder);
    w.encode("connectType", connectType);
}

} // namespace vorka::api
