#pragma once

namespace vorka::app {

class CoreDataManager;
class KeyChainManager;

// The session a member left signed in: the stay-signed-in choice in the local store and the refresh
// token in the keyring. Blocking (keyring): never on the UI thread.
class StoredSessionUseCase {
public:
    StoredSessionUseCase(CoreDataManager& store, KeyChainManager& keychain)
        : store_(store), keychain_(keychain) {}

    // The member chose to stay signed in and a token is there to do it with.
    bool canResume() const;
    // Takes over a newer token the tunnel provider left in the hand-off file into the token item.
    void takeOverProviderToken() const;

private:
    CoreDataManager& store_;
    KeyChainManager& keychain_;
};

} // namespace vorka::app
