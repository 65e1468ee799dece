/*
 * Maps error reports and listed errors between their structs and the JSON keys. An outgoing report
 * writes just the fields that have a value, while a listed error is read and written with its full
 * set of fields. The bare code and message pair treats both parts as optional in both directions.
 */
#include "api/models/ErrorDataModel.h"

namespace vorka::api {

void ErrorDataModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("subId", subID);
    w.encodeIfPresent("protocol", vpnProtocol);
    w.encodeIfPresent("srvType", serviceType);
    w.encodeIfPresent("pubIp", publicIP);
    w.encodeIfPresent("errorType", errorType);
    w.encodeIfPresent("errorCode", errorCode);
    w.encodeIfPresent("errorMessage", errorMessage);
    w.encodeIfPresent("os", os);
    w.encodeIfPresent("deviceName", deviceName);
}

ErrorInfoModel ErrorInfoModel::decode(const Keyed& c) {
    ErrorInfoModel m;
    m.subID = c.decode<std::string>("subId");
    m.vpnProtocol = c.decode<std::string>("protocol");
    m.serviceType = c.decode<std::string>("srvType");
    m.publicIP = c.decode<std::string>("pubIp");
    m.registerDate = c.decode<std::string>("regDate");
    m.errorType = c.decode<std::string>("errorType");
    m.errorCode = c.decode<std::string>("errorCode");
    m.errorMessage = c.decode<std::string>("errorMessage");
    m.os = c.decode<OSPlatform>("os");
    m.deviceName = c.decode<std::string>("deviceName");
    return m;
}

// The id is written although decode does not read it, so an entry that is written and read back
// carries a different identifier.
void ErrorInfoModel::encode(KeyedWriter& w) const {
    w.encode("subId", subID);
    w.encode("protocol", vpnProtocol);
    w.encode("srvType", serviceType);
    w.encode("pubIp", publicIP);
    w.encode("regDate", registerDate);
    w.encode("id", id.uuidString());
    w.encode("errorType", errorType);
    w.encode("errorCode", errorCode);
    w.encode("errorMessage", errorMessage);
    w.encode("os", os);
    w.encode("deviceName", deviceName);
}

ErrorModel ErrorModel::decode(const Keyed& c) {
    // The values are matched by position, so they must follow the declaration order; both have the
    // same type, and a swap would still compile.
    return ErrorModel{c.decodeIfPresent<std::string>("code"), c.decodeIfPresent<std::string>("message")};
}

void ErrorModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("code", code);
    w.encodeIfPresent("message", message);
}

} // namespace vorka::api
