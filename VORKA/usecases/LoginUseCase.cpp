/*
 * Signs in through the server first and writes to the local store only afterwards; the account
 * lookup stores nothing.
 */
#include "VORKA/usecases/LoginUseCase.h"

#include "VORKA/store/CoreDataManager.h"
#include "api/operations/APIManager.h"
#include "platform/process/Required.h"

namespace vorka::app {

LoginUseCase::LoginUseCase(api::APIManager* apiManager, CoreDataManager* dataManager)
    : apiManager_(process::required(apiManager, "LoginUseCase", "API manager")),
      dataManager_(process::required(dataManager, "LoginUseCase", "store")) {}

bool LoginUseCase::login(const std::string& id, const std::string& password, std::stop_token token) {
    // Must stay ahead of the save: when it throws, saveUser is not reached.
    const std::string memberType = apiManager_.login(id, password, token);
    dataManager_.saveUser(id, memberType);
    // False is never returned; a failed sign-in reaches the caller as an exception.
    return true;
}

std::optional<std::string> LoginUseCase::accountInfo(std::stop_token token) {
    try {
        return apiManager_.fetchAccountInfo(api::APIVersion::v1, token).memberID;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vorka::app
