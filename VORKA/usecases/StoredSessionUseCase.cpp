/*
 * Decides from the store and the keyring whether a session can resume.
 */
#include "VORKA/usecases/StoredSessionUseCase.h"

#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"

namespace vorka::app {

bool StoredSessionUseCase::canResume() const {
    const auto setting = store_.fetchSetting();
    // Tested first, so the keyring is not read when autoLogin is off.
    if (!setting || !setting->autoLogin) return false;
    const auto stored = keychain_.getToken();
    return stored && !stored->empty();
}

void StoredSessionUseCase::takeOverProviderToken() const {
    (void)keychain_.getToken();
}

} // namespace vorka::app
