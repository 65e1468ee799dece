#include "vpnd/NetworkSettingsApplier.h"

#include <fstream>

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

} // namespace vorka::vpnd
