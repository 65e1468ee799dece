/*
 * Turns two account requests into yes or no answers: both go through the one API manager, and an
 * exception derived from std::exception becomes false, so callers cannot tell a failed request
 * from a negative reply.
 */
#include "VORKA/usecases/FindUserUseCase.h"

#include "api/operations/APIManager.h"
#include "platform/process/Required.h"

namespace vorka::app {

FindUserUseCase::FindUserUseCase(api::APIManager* apiManager)
    : apiManager_(process::required(apiManager, "FindUserUseCase", "API manager")) {}

bool FindUserUseCase::findIDs(const std::string& memberName, const std::string& contact,
                              std::stop_token token) {
    api::IDsFindDataModel search;
    search.memberName = memberName;
    search.contact = contact;
    // One entry is enough, since only emptiness counts: one match gives true, an empty list false.
    search.page = 1;
    search.size = 1;
    try {
        return !apiManager_.findIDs(search, api::APIVersion::v1, token).data.empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool FindUserUseCase::issuePassword(const std::string& memberID, const std::string& memberName,
                                    const std::string& email, std::stop_token token) {
    try {
        return apiManager_.issuePasswordByEmail(memberID, memberName, email, api::APIVersion::v1, token);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vorka::app
