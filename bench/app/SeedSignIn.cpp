// Leaves the app signed in for its next start, as a member who ticked automatic sign-in: the refresh
// token in the session's keyring, the member and the setting in the local store.
//
//   vorka-bench-app-seed REFRESH_TOKEN MEMBER_ID MEMBER_TYPE
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::cerr << "usage: vorka-bench-app-seed REFRESH_TOKEN MEMBER_ID MEMBER_TYPE\n";
        return 2;
    }
    try {
        vorka::app::KeyChainManager keychain(vorka::app::KeyChainManager::forApp());
        keychain.setToken(argv[1]);
        vorka::app::CoreDataManager store(vorka::app::CoreDataManager::defaultPath());
        store.saveUser(std::string(argv[2]), std::string(argv[3]));
        store.setAutoLogin(true);
    } catch (const std::exception& e) {
        std::cerr << "vorka-bench-app-seed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
