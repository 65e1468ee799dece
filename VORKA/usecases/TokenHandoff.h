#pragma once

#include "platform/crypto/CryptionManager.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace vorka::app {

class KeyChainManager;

// The sealed token could not be written into the hand-off folder vpnd named: the provider would
// start without it. The text says why.
class TokenHandoffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands the refresh token to the tunnel provider before an OpenVPN connect: a new key in the key
// item, and the token sealed under it in the hand-off file that the provider's store reads.
// Returns the new key's raw bytes, which travel in the tunnel settings; they are returned also
// when the key item could not be stored or there was no token to seal. Throws
// crypto::CryptionError when the sealing fails and TokenHandoffError when the file cannot be
// written. Blocking (keyring and files).
crypto::Bytes prepareTokenHandoff(KeyChainManager& keychain);

// What seals the token for the file; the provider's own sealing unless a test sets another (to make it
// fail). Set it before a flow starts and back to none after it has ended.
using TokenSealer = std::function<crypto::Bytes(const std::string& token, const crypto::SymmetricKey& key)>;
void setTokenSealer(TokenSealer sealer);

} // namespace vorka::app
