// Leaves the app signed in for its next start, as a member who ticked automatic sign-in: the refresh
// token in the session's keyring and the setting in the local store.
//
//   vorka-bench-app-seed REFRESH_TOKEN
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"

#include <exception>
#include <iostream>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: vorka-bench-app-seed REFRESH_TOKEN\n";
        return 2;
    }
    try {
        vorka::app::KeyChainManager::shared().setToken(argv[1]);
        vorka::app::CoreDataManager::shared().setAutoLogin(true);
    } catch (const std::exception& e) {
        std::cerr << "vorka-bench-app-seed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
