/*
 * Carries a provider's tunnel settings into the system and back out, or merely notes them. The
 * system applier parses the JSON and leaves the changes to a configurator, which may keep a record
 * on disk; its destructor reverts. restoreLeftNetworkSettings() builds a configurator around each
 * record found and reverts that. It cannot tell a live applier's record from a left one, so it
 * must run while no applier uses the folder.
 */
#include "vpnd/NetworkSettingsApplier.h"

#include "vpnd/NetworkRecordFile.h"

#include <fstream>
#include <stdexcept>

namespace vorka::vpnd {

RecordingNetworkSettingsApplier::RecordingNetworkSettingsApplier(log::Logger& logger, std::string recordPath)
    : logger_(logger), recordPath_(std::move(recordPath)) {}

void RecordingNetworkSettingsApplier::apply(const nlohmann::json& settings) {
    applied_ = true;
    record("apply " + settings.dump());
}

void RecordingNetworkSettingsApplier::revert() {
    // Only the first revert after an apply is noted: apply, apply, revert, revert gives three
    // lines.
    if (!applied_) return;
    applied_ = false;
    record("revert");
}

void RecordingNetworkSettingsApplier::record(const std::string& line) {
    logger_.write(log::Level::info, "vpnd", "network", "settings " + line);
    if (recordPath_.empty()) return;
    // Opened anew for each line in append mode, so earlier lines stay and each one is in the file
    // when the call returns.
    std::ofstream out(recordPath_, std::ios::app);
    out << line << '\n';
}

namespace {
constexpr const char* kResolvConf = "/etc/resolv.conf";

std::unique_ptr<net::DnsConfigurator> dnsConfigurator(const std::optional<std::string>& resolvConfPath) {
    if (!resolvConfPath) return net::LinuxNetworkConfigurator::systemDns(kResolvConf);
    return std::make_unique<net::ResolvConfDnsConfigurator>(*resolvConfPath);
}
} // namespace

// Each applier records under a fresh name, so appliers sharing a folder do not overwrite each
// other. With an empty folder name no record is kept, and a later run finds nothing to restore.
SystemNetworkSettingsApplier::SystemNetworkSettingsApplier(log::Logger& logger,
                                                           std::optional<std::string> resolvConfPath,
                                                           std::string recordDirectory)
    : logger_(logger), configurator_(std::make_unique<net::LinuxNetworkConfigurator>(
                           net::ProcessCommandRunner::shared(), dnsConfigurator(resolvConfPath),
                           net::LinuxNetworkConfigurator::Options{},
                           recordDirectory.empty() ? nullptr : NetworkRecordFile::create(recordDirectory))) {}

void restoreLeftNetworkSettings(const std::string& recordDirectory, std::optional<std::string> resolvConfPath,
                                log::Logger& logger) {
    for (auto& left : NetworkRecordFile::leftIn(recordDirectory, logger)) {
        // The record says which resolver was used; the file is always the configured one.
        std::unique_ptr<net::DnsConfigurator> dns;
        if (left.applied.dns && left.applied.dns->via == net::AppliedNetwork::Dns::Via::resolved)
            dns = std::make_unique<net::ResolvedDnsConfigurator>(net::ProcessCommandRunner::shared());
        else
            dns = std::make_unique<net::ResolvConfDnsConfigurator>(resolvConfPath.value_or(kResolvConf));
        // The record object is built on the found path, not a new name, so the configurator works
        // on the very file that was left.
        net::LinuxNetworkConfigurator configurator(net::ProcessCommandRunner::shared(), std::move(dns),
                                                   net::LinuxNetworkConfigurator::Options{},
                                                   std::make_unique<NetworkRecordFile>(left.path));
        // A new configurator has applied nothing itself; it has to take over the recorded state
        // before revert has anything to undo.
        configurator.adopt(left.applied);
        // Caught for each record, so one that cannot be undone does not keep the rest from being
        // restored.
        try {
            configurator.revert();
            logger.write(log::Level::info, "vpnd", "network",
                         "restored the network an earlier run left: " + toJson(left.applied).dump());
        } catch (const std::exception& e) {
            logger.write(log::Level::error, "vpnd", "network",
                         std::string("cannot restore the network an earlier run left: ") + e.what());
        }
    }
}

SystemNetworkSettingsApplier::~SystemNetworkSettingsApplier() {
    revert();
}

void SystemNetworkSettingsApplier::apply(const nlohmann::json& settings) {
    net::TunnelNetworkSettings parsed;
    // Parsed in full before the configurator is called, so malformed settings change nothing. The
    // error is turned into the std::runtime_error that the interface promises.
    try {
        parsed = net::fromJson(settings);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("malformed network settings: ") + e.what());
    }
    configurator_->apply(parsed);
    logger_.write(log::Level::info, "vpnd", "network", "applied " + parsed.description());
}

void SystemNetworkSettingsApplier::revert() {
    try {
        // A failure is logged and not passed on: the destructor calls this too, and an exception
        // leaving a destructor would end the process.
        configurator_->revert();
    } catch (const std::exception& e) {
        logger_.write(log::Level::error, "vpnd", "network", std::string("revert failed: ") + e.what());
    }
}

} // namespace vorka::vpnd
