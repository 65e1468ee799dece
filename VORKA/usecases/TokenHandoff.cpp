#include "VORKA/usecases/TokenHandoff.h"

#include "VORKA/keychain/KeyChainManager.h"
#include "platform/secrets/KeychainStore.h"
#include "tunnel/store/KeychainStorage.h"

#include <system_error>

namespace vorka::app {

namespace {
TokenSealer sealer;
} // namespace

void setTokenSealer(TokenSealer replacement) {
    sealer = std::move(replacement);
}

crypto::Bytes prepareTokenHandoff(KeyChainManager& keychain) {
    const crypto::SymmetricKey key = crypto::CryptionManager::generateKey();
    bool stored = true;
    try {
        keychain.saveKey(key);
    } catch (const secrets::KeychainError&) {
        // Goes on: the key still travels in the tunnel settings; no file is sealed without the item.
        stored = false;
    }
    // The old file was sealed under the key just replaced.
    keychain.deleteTokenFile();

    // Sealed under the key just stored, the one the provider gets; with the file gone the token
    // item's token is the token.
    if (stored) {
        if (const auto token = keychain.itemToken()) {
            const auto box = sealer ? sealer(*token, key) : tunnel::KeychainStorage::sealToken(*token, key);
            try {
                keychain.handOverTokenFile(box);
            } catch (const std::system_error& e) {
                throw TokenHandoffError(e.what());
            }
        }
    }
    return crypto::CryptionManager::keyData(key);
}

} // namespace vorka::app
