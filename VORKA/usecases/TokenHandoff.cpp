#include "VORKA/usecases/TokenHandoff.h"

#include "VORKA/keychain/KeyChainManager.h"
#include "platform/crypto/Base64.h"
#include "platform/secrets/KeychainStore.h"

namespace vorka::app {

crypto::Bytes prepareTokenHandoff(KeyChainManager& keychain) {
    const crypto::SymmetricKey key = crypto::CryptionManager::generateKey();
    try {
        keychain.saveKey(key);
    } catch (const secrets::KeychainError&) {
        // Goes on: the key still travels in the tunnel settings; no file is sealed without the item.
    }
    // The old file was sealed under the key just replaced.
    keychain.deleteTokenFile();

    // With the file gone this is the token item's token.
    if (const auto token = keychain.getToken()) {
        const std::string encoded = crypto::base64Encode(*token);
        if (const auto stored = keychain.readKey()) {
            const crypto::Bytes box = crypto::CryptionManager::encrypt(
                crypto::Bytes(encoded.begin(), encoded.end()), crypto::CryptionManager::makeKey(*stored));
            keychain.writeTokenFile(box);
        }
    }
    return crypto::CryptionManager::keyData(key);
}

} // namespace vorka::app
