#pragma once

#include "platform/secrets/KeychainStore.h"

namespace vorka::secrets {

// KeychainStore on the freedesktop Secret Service (gnome-keyring, KWallet, KeePassXC) through
// libsecret. All items share one schema; an item's reference is its D-Bus object path.
class SecretServiceStore final : public KeychainStore {
public:
    static constexpr const char* schemaName = "app.vorka.client.Keychain";

    void setPassword(const PasswordKey& key, const Bytes& secret) override;
    std::optional<Bytes> password(const PasswordKey& key) override;
    std::optional<ItemReference> passwordReference(const PasswordKey& key) override;
    std::optional<Bytes> passwordForReference(const ItemReference& reference) override;
    bool deletePassword(const PasswordKey& key) override;

    std::optional<StoredCertificate> findCertificate(const std::string& label) override;
    ItemReference addCertificate(const std::string& label, const Bytes& der) override;

    bool deleteItem(const ItemReference& reference) override;
};

} // namespace vorka::secrets
