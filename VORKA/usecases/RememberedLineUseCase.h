#pragma once

#include "api/models/ServiceModel.h"

#include <optional>
#include <string>

namespace vorka::app {

class CoreDataManager;

// The line last shown in use, kept in the local store with the address it reported, so that the
// list can show it while the server's answer does not name it.
class RememberedLineUseCase {
public:
    explicit RememberedLineUseCase(CoreDataManager& store) : store_(store) {}

    std::optional<api::ServiceModel> recall() const;
    // Blocking (the store's file): off the UI thread.
    void remember(const api::ServiceModel& line) const;

    // The protocol a line last connected with ("openvpn", "ikev2"); none before its first connect.
    std::optional<std::string> protocolOf(const std::string& subID) const;
    // Blocking (the store's file): off the UI thread.
    void rememberProtocol(const std::string& subID, const std::string& protocol) const;

private:
    CoreDataManager& store_;
};

} // namespace vorka::app
