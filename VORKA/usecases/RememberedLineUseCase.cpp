/*
 * Hands its calls straight to the local store and keeps no copy here. A line's protocol is saved
 * and looked up by subID, separately from the line that recall returns.
 */
#include "VORKA/usecases/RememberedLineUseCase.h"

#include "VORKA/store/CoreDataManager.h"

namespace vorka::app {

std::optional<api::ServiceModel> RememberedLineUseCase::recall() const {
    return store_.fetchService();
}

void RememberedLineUseCase::remember(const api::ServiceModel& line) const {
    store_.saveService(line);
}

std::optional<std::string> RememberedLineUseCase::protocolOf(const std::string& subID) const {
    return store_.lineProtocol(subID);
}

void RememberedLineUseCase::rememberProtocol(const std::string& subID, const std::string& protocol) const {
    store_.saveLineProtocol(subID, protocol);
}

} // namespace vorka::app
