#pragma once

#include "platform/crypto/CryptionManager.h"

namespace vorka::app {

class KeyChainManager;

// Hands the refresh token to the tunnel provider before an OpenVPN connect: a new key in the key
// item, and the token sealed under it in the hand-off file that the provider's store reads.
// Returns the new key's raw bytes, which travel in the tunnel settings; they are returned also
// when the key item could not be stored or there was no token to seal. Throws
// crypto::CryptionError when the sealing fails. Blocking (keyring and files).
crypto::Bytes prepareTokenHandoff(KeyChainManager& keychain);

} // namespace vorka::app
