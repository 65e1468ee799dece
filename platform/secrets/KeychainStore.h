#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorka::secrets {

using Bytes = std::vector<std::uint8_t>;

// A generic password item is named by its service and account; an empty account stands for an item
// stored without one. Lookups match both exactly.
struct PasswordKey {
    std::string service;
    std::string account;
};

// Opaque bytes that find one item again for as long as it exists.
using ItemReference = Bytes;

struct StoredCertificate {
    ItemReference reference;
    Bytes der;
};

class KeychainError : public std::runtime_error {
public:
    enum class Code {
        unavailable, // no keyring service answers on the session bus
        locked,      // the keyring stayed locked (unlock refused or impossible)
        failed,      // the keyring answered with an error
    };
    KeychainError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The user's keyring. Every call blocks and throws KeychainError when the keyring cannot be used;
// a missing item is an empty result, never an error. There is no fallback store.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // Stores the secret, replacing the item with the same service and account.
    virtual void setPassword(const PasswordKey& key, const Bytes& secret) = 0;
    virtual std::optional<Bytes> password(const PasswordKey& key) = 0;
    virtual std::optional<ItemReference> passwordReference(const PasswordKey& key) = 0;
    virtual std::optional<Bytes> passwordForReference(const ItemReference& reference) = 0;
    // Returns whether an item was removed.
    virtual bool deletePassword(const PasswordKey& key) = 0;

    // Certificates are kept as DER, one item per label; adding under a label replaces its item.
    virtual std::optional<StoredCertificate> findCertificate(const std::string& label) = 0;
    virtual ItemReference addCertificate(const std::string& label, const Bytes& der) = 0;

    // Removes the item the reference names, of either kind; false when it is gone already.
    virtual bool deleteItem(const ItemReference& reference) = 0;

    // The session's Secret Service: one per login session, so one per process.
    static KeychainStore& shared();
};

} // namespace vorka::secrets
