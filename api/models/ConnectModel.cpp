/*
 * Maps the connect and terminate requests and the access data to their JSON keys. The request
 * bodies are only encoded; ConnectModel goes both ways, so its decode and encode must keep the
 * same five keys.
 */
#include "api/models/ConnectModel.h"

namespace vorka::api {

void ConnectDataModel::encode(KeyedWriter& w) const {
    w.encode("subId", subID);
    w.encode("type", type);
    w.encode("appType", os);
    // The device is optional here, while the terminate body below always carries one.
    w.encodeIfPresent("deviceId", deviceID);
}

ConnectModel ConnectModel::decode(const Keyed& c) {
    ConnectModel m;
    m.publicIP = c.decodeChecked<std::string>("pip");
    m.serverIP = c.decodeChecked<std::string>("sip");
    m.accessID = c.decodeChecked<std::string>("aid");
    m.accessPassword = c.decodeChecked<std::string>("apw");
    m.cert = c.decodeChecked<std::string>("cert");
    return m;
}

void ConnectModel::encode(KeyedWriter& w) const {
    w.encode("pip", publicIP);
    w.encode("sip", serverIP);
    w.encode("aid", accessID);
    w.encode("apw", accessPassword);
    w.encode("cert", cert);
}

void SubIDDeviceDataModel::encode(KeyedWriter& w) const {
    w.encode("subId", subID);
    w.encode("deviceId", deviceID);
}

} // namespace vorka::api
