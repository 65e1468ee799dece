#pragma once

#include "platform/crypto/CryptionManager.h"
#include "platform/log/Log.h"
#include "platform/secrets/KeychainStore.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vorka::app {

// The app's keyring items and its side of the token hand-off file:
//   token item      service bundle name + ".token": the base64 text of the refresh token's UTF-8 bytes
//   key item        service bundle identifier + ".cryption": the raw 32 bytes of the hand-off key
//   device ID item  service bundle name + ".deviceID": an upper-case UUID text
// The hand-off file is read and written by the provider's own store code (tunnel/store), so both
// sides share one implementation and one format.
//
// Reads never throw: a keyring that fails is an absent item, logged once. Saving an item replaces
// the item with the same attributes and throws secrets::KeychainError when the keyring refuses,
// so a caller never believes a token was kept when it was not.
class KeyChainManager {
public:
    // The folder the hand-off file lives in; none while it is not known (vpnd has not told us).
    using FolderResolver = std::function<std::optional<std::string>()>;

    struct Dependencies {
        secrets::KeychainStore* store = nullptr; // required
        std::optional<std::string> bundleIdentifier;
        std::string bundleName;
        FolderResolver handoffFolder;
        log::Logger* logger = nullptr; // the shared logger when null
    };

    explicit KeyChainManager(Dependencies dependencies);
    KeyChainManager(const KeyChainManager&) = delete;
    KeyChainManager& operator=(const KeyChainManager&) = delete;

    // The app's: its identity, the session's keyring and the hand-off folder vorka-vpnd names.
    static Dependencies forApp();
    void setHandoffFolder(FolderResolver resolver);

    // The refresh token: the token item's, or a different one the provider left in an authentic
    // hand-off file, which then replaces the token item.
    std::optional<std::string> getToken();
    // Stores the token item; when the key item and a hand-off file exist, rewrites the file too
    // (never creates it). Throws secrets::KeychainError when the token item cannot be stored.
    void setToken(const std::string& token);
    // A token a server reply handed back: stored as setToken stores it, unless it is the token
    // the item held when this process last read or stored it (every authenticated reply hands
    // the sent token back, and a store is a keyring write, a key read and a file rewrite).
    // Never throws: a refused write is logged.
    void keepToken(const std::string& token);
    // The token item's token alone, without the hand-off file.
    std::optional<std::string> itemToken();
    void deleteToken();

    // The raw sealed box, as the connect flow seals it; false when it could not be written.
    bool writeTokenFile(const crypto::Bytes& box);
    // As writeTokenFile, but a folder vpnd named that cannot be written throws std::system_error
    // with the reason; without a known folder nothing is written.
    void handOverTokenFile(const crypto::Bytes& box);
    void deleteTokenFile();
    std::optional<crypto::Bytes> readTokenFile();
    // Removes the hand-off file, then seals the token (getToken) under the key item into a new one;
    // without a token or a key item it stops after the removal.
    void refreshTokenFile();
    // The base64 text of the text's UTF-8 bytes sealed under the key item; none without the item
    // or when sealing fails. decryptText reverses it; anything that does not open, or opens to
    // bytes that are no UTF-8, is none. Not the hand-off format: there is no inner base64 step.
    std::optional<std::string> encryptText(const std::string& text);
    std::optional<std::string> decryptText(const std::string& text);
    // The hand-off file's path; none without a bundle identifier or a known folder.
    std::optional<std::string> tokenFilePath();

    std::optional<crypto::Bytes> readKey();
    // Throws secrets::KeychainError when the key item cannot be stored.
    void saveKey(const crypto::SymmetricKey& key);
    void deleteKey();

    // Made and stored on first use; the empty text when the stored one is no UTF-8.
    std::string deviceID();

    // The item addresses.
    secrets::PasswordKey tokenQuery() const;
    static secrets::PasswordKey readQuery(const std::string& prefix, const std::string& name);

    // Keyring primitives: read gives none on any failure; save replaces the item and throws on
    // failure; remove ignores a missing item.
    std::optional<crypto::Bytes> read(const secrets::PasswordKey& query);
    void save(const secrets::PasswordKey& query, const crypto::Bytes& data);
    void remove(const secrets::PasswordKey& query);

    static constexpr const char* tokenFileName = "packet-tunnel.data";

private:
    std::optional<std::string> folder();
    void reportOnce(bool& done, const std::string& line);
    void setKnownToken(std::optional<std::string> token);

    secrets::KeychainStore& store_;
    std::optional<std::string> bundleIdentifier_;
    std::string bundleName_;
    log::Logger& logger_;
    std::mutex mutex_;
    FolderResolver handoffFolder_;
    bool readFailureLogged_ = false;
    bool removeFailureLogged_ = false;
    std::mutex knownMutex_;
    std::optional<std::string> knownToken_; // the token item's, as last read or stored here
};

} // namespace vorka::app
