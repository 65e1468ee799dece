/*
 * Turns one API manager request into a ServicePage, keeping no state between calls beyond the
 * manager reference.
 */
#include "VORKA/usecases/VPNListUseCase.h"

#include "api/operations/APIManager.h"
#include "platform/process/Required.h"

namespace vorka::app {

VPNListUseCase::VPNListUseCase(api::APIManager* apiManager)
    : apiManager_(process::required(apiManager, "VPNListUseCase", "API manager")) {}

ServicePage VPNListUseCase::fetchServices(std::int64_t page, std::int64_t size, std::stop_token token) {
    // No connect-type filter: every line of the member.
    auto reply = apiManager_.fetchVPNList("", page, size, api::APIVersion::v2, token);
    // The reply is local, so its list is moved out rather than copied.
    return {std::move(reply.data), reply.pagination};
}

} // namespace vorka::app
