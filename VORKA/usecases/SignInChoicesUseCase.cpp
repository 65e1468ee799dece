/*
 * Reads and writes the sign-in choices in the local store, both false when no setting is stored.
 */
#include "VORKA/usecases/SignInChoicesUseCase.h"

#include "VORKA/store/CoreDataManager.h"

namespace vorka::app {

SignInChoicesUseCase::Choices SignInChoicesUseCase::stored() const {
    Choices choices;
    if (const auto setting = store_.fetchSetting()) {
        choices.autoLogin = setting->autoLogin;
        choices.saveID = setting->saveID;
    }
    // With saveID off, savedID stays empty even if the store has an ID.
    if (choices.saveID) choices.savedID = store_.userID();
    return choices;
}

void SignInChoicesUseCase::save(bool autoLogin, bool saveID) {
    store_.setAutoLogin(autoLogin);
    store_.setSaveID(saveID);
}

} // namespace vorka::app
