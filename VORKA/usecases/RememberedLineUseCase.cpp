#include "VORKA/usecases/RememberedLineUseCase.h"

#include "VORKA/store/CoreDataManager.h"

namespace vorka::app {

std::optional<api::ServiceModel> RememberedLineUseCase::recall() const {
    return store_.fetchService();
}

void RememberedLineUseCase::remember(const api::ServiceModel& line) const {
    store_.saveService(line);
}

} // namespace vorka::app
