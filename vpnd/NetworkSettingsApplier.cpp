#include "vpnd/NetworkSettingsApplier.h"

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
    if (!applied_) return;
    applied_ = false;
    record("revert");
}

void RecordingNetworkSettingsApplier::record(const std::string& line) {
    logger_.write(log::Level::info, "vpnd", "network", "settings " + line);
    if (recordPath_.empty()) return;
    std::ofstream out(recordPath_, std::ios::app);
    out << line << '\n';
}

SystemNetworkSettingsApplier::SystemNetworkSettingsApplier(log::Logger& logger, std::string resolvConfPath)
    : logger_(logger), configurator_(net::LinuxNetworkConfigurator::makeDefault(std::move(resolvConfPath))) {}

SystemNetworkSettingsApplier::~SystemNetworkSettingsApplier() { revert(); }

void SystemNetworkSettingsApplier::apply(const nlohmann::json& settings) {
    net::TunnelNetworkSettings parsed;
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
        configurator_->revert();
    } catch (const std::exception& e) {
        logger_.write(log::Level::error, "vpnd", "network", std::string("revert failed: ") + e.what());
    }
}

} // namespace vorka::vpnd
