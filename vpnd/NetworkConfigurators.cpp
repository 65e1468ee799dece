#include "vpnd/NetworkConfigurators.h"

#include "vpnd/NetworkRecordFile.h"

#include <fstream>
#include <stdexcept>

namespace vorka::vpnd {

RecordingNetworkConfigurator::RecordingNetworkConfigurator(log::Logger& logger, std::string recordPath)
    : logger_(logger), recordPath_(std::move(recordPath)) {}

void RecordingNetworkConfigurator::apply(const net::TunnelNetworkSettings& settings) {
    applied_ = true;
    record("apply " + net::toJson(settings).dump());
}

void RecordingNetworkConfigurator::revert() {
    if (!applied_) return;
    applied_ = false;
    record("revert");
}

void RecordingNetworkConfigurator::record(const std::string& line) {
    networkLog_.info("settings " + line);
    if (recordPath_.empty()) return;
    std::ofstream out(recordPath_, std::ios::app);
    out << line << '\n';
}

namespace {
constexpr const char* kResolvConf = "/etc/resolv.conf";

// The copy of the resolver file from before the tunnel lives in vpnd's own folder: the unit
// lets vpnd write /etc/resolv.conf and nothing else of /etc.
std::string savedResolverPath(const std::string& stateDirectory) {
    return stateDirectory.empty() ? std::string() : stateDirectory + "/resolv.conf.saved";
}
} // namespace

namespace {
net::Notice noticesTo(log::Logger& logger) {
    return [&logger](const std::string& text) { log::CategoryLogger(logger, "vpnd.network").info(text); };
}
} // namespace

std::unique_ptr<net::NetworkConfigurator> systemNetworkConfigurator(std::optional<std::string> resolvConfPath,
                                                                    log::Logger& logger,
                                                                    std::string recordDirectory) {
    const std::string saved = savedResolverPath(recordDirectory);
    auto dns = resolvConfPath ? std::make_unique<net::ResolvConfDnsConfigurator>(*resolvConfPath, saved)
                              : net::LinuxNetworkConfigurator::systemDns(kResolvConf, saved);
    auto configurator = std::make_unique<net::LinuxNetworkConfigurator>(
        std::move(dns), recordDirectory.empty() ? nullptr : NetworkRecordFile::create(recordDirectory));
    configurator->onNotice(noticesTo(logger));
    return configurator;
}

net::TunnelNetworkSettings networkSettingsFromProvider(const nlohmann::json& settings) {
    try {
        return net::fromJson(settings);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("malformed network settings: ") + e.what());
    }
}

void restoreLeftNetworkSettings(const std::string& recordDirectory, std::optional<std::string> resolvConfPath,
                                log::Logger& logger) {
    const log::CategoryLogger networkLog(logger, "vpnd.network");
    for (auto& left : NetworkRecordFile::leftIn(recordDirectory, logger)) {
        // The record says which resolver was used; the file is always the configured one.
        std::unique_ptr<net::DnsConfigurator> dns;
        if (left.applied.dns && left.applied.dns->via == net::AppliedNetwork::Dns::Via::resolved)
            dns = std::make_unique<net::ResolvedDnsConfigurator>();
        else
            dns = std::make_unique<net::ResolvConfDnsConfigurator>(resolvConfPath.value_or(kResolvConf),
                                                                   savedResolverPath(recordDirectory));
        net::LinuxNetworkConfigurator configurator(std::move(dns),
                                                   std::make_unique<NetworkRecordFile>(left.path));
        configurator.onNotice(noticesTo(logger));
        configurator.adopt(left.applied);
        try {
            configurator.revert();
            networkLog.info("restored the network an earlier run left: " + toJson(left.applied).dump());
        } catch (const std::exception& e) {
            networkLog.error(std::string("cannot restore the network an earlier run left: ") + e.what());
        }
    }
}

} // namespace vorka::vpnd
