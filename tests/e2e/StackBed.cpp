/*
 * Builds one test's world in a fixed order and keeps what is needed to judge the clean-up
 * afterwards. The constructor makes the mounts private, starts the bed, enters its client
 * namespace and then records routes and resolver text; the restored checks compare later readings
 * with that record. The other methods turn the bed's values into connect data, daemon options and
 * a tunnel configuration.
 */
#include "tests/e2e/StackBed.h"

#include "tests/support/LocalService.h"

#include <cstdlib>

namespace vorka::test {

StackBed::StackBed(const std::string& variant) {
    privateMounts();
    bed_.start(variant);
    bed_.enterClient();
    resolverBefore_ = readTextFile(bed_.value("BED_RESOLV_CONF"));
    // Has to follow enterClient(): `ip` reports on the calling thread's namespace, so earlier this
    // would record the host's routes.
    routesBefore_ = routeDestinations();
}

StackBed::~StackBed() {
    bed_.stop();
}

nlohmann::json StackBed::connectData() const {
    return connectData(bed_.profile(), bed_.password());
}

nlohmann::json StackBed::connectData(const std::string& profile, const std::string& password) const {
    return {{"sip", bed_.value("BED_SERVER_ADDR")},
            {"aid", bed_.value("BED_USER")},
            {"apw", password},
            {"ovpn", profile}};
}

std::map<std::string, std::string> StackBed::vpndOptions(const LocalService& api) const {
    ::setenv("VORKA_CA_FILE", api.caFile().c_str(), 1);
    return {{"--provider", PROVIDER_PATH},
            {"--settings-record", ""},
            {"--resolv-conf", bed_.value("BED_RESOLV_CONF")},
            {"--message-timeout-ms", "3000"},
            {"--stop-grace-ms", "8000"},
            {"--api-base-url", api.baseURL()}};
}

// Compares the lists element by element, order included, and polls for up to 5 seconds; the
// resolver check below reads once without waiting.
bool StackBed::routesRestored() const {
    return waitFor([&] { return routeDestinations() == routesBefore_; }, std::chrono::seconds(5));
}

bool StackBed::resolverRestored() const {
    return readTextFile(bed_.value("BED_RESOLV_CONF")) == resolverBefore_;
}

tunnel::OpenVPNConfig StackBed::openVPNConfig(const std::string& line, const std::string& baseURL,
                                              const std::vector<std::uint8_t>& key) const {
    tunnel::OpenVPNConfig c;
    c.vpnName = line;
    c.connectInfo = tunnel::TunnelConnectInfo{bed_.value("BED_SERVER_ADDR"), bed_.value("BED_USER")};
    c.appName = "VORKA";
    c.bundleID = "app.vorka.client";
    c.baseURL = baseURL;
    // Built from iterators, so a zero byte inside the key does not cut it short.
    c.cryptionKey = std::string(key.begin(), key.end());
    c.isSystemextension = true;
    c.secAutoConnect = 10;
    return c;
}

} // namespace vorka::test
