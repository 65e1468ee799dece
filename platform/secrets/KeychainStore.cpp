/*
 * Binds the shared store to one SecretServiceStore, constructed on first use.
 */
#include "platform/secrets/KeychainStore.h"

#include "platform/secrets/SecretServiceStore.h"

namespace vorka::secrets {

KeychainStore& KeychainStore::shared() {
    static SecretServiceStore store;
    return store;
}

} // namespace vorka::secrets
