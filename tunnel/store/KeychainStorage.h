#pragma once

#include "api/transport/TokenStorage.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/log/Log.h"
#include "tunnel/store/SharedFolder.h"

#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorka::tunnel {

// The bundle identifier without its last "."-separated component; "" when it has no ".".
std::string parentBundleIdentifier(const std::string& bundleIdentifier);
// The shared folder's name: the app's identifier, also when asked by its system extension.
// Only a name: the folder itself is the user's hand-off folder that vorka-vpnd makes.
std::string storageFolderName(const std::string& bundleIdentifier);

// The provider's token storage: the access token in memory, the refresh token sealed with
// AES-GCM in "packet-tunnel.data", and beside it the connect loop's status in "status.data".
// The app keeps one too, to delete the status file. Failures are never thrown: a caller sees
// no token or no status.
class KeychainStorage final : public api::TokenStorage {
public:
    static constexpr const char* tokenFileName = "packet-tunnel.data";
    static constexpr const char* statusFileName = "status.data";

    // `folder` is the user's hand-off folder; `profileOwner` that user (none: this process's).
    explicit KeychainStorage(std::string folder, std::optional<uid_t> profileOwner = std::nullopt,
                             log::Logger& logger = log::Logger::shared());

    void configure(const std::string& appName, const std::string& appGroupIdentifier,
                   const std::optional<crypto::Bytes>& cryptionKey, bool isDebugMode);

    void saveRefreshToken(const std::optional<std::string>& token) override;
    void saveAccessToken(const std::optional<std::string>& token) override;
    std::optional<std::string> loadRefreshToken() override;
    std::optional<std::string> loadAccessToken() override;

    void writeStatus(const std::string& bytes);
    std::optional<std::string> readStatus();
    void deleteStatus();

    // A "[Keychain] " line in debug mode only.
    void log(const std::string& message);

    std::string appName() const;
    std::string appGroupIdentifier() const;
    bool isDebugMode() const;
    const std::string& folder() const { return folder_.path(); }

    // The hand-off file's content for a token: the base64 text of its UTF-8 bytes, sealed with
    // AES-GCM under the key (a fresh nonce each time). Both sides seal and open only through these.
    static crypto::Bytes sealToken(const std::string& token, const crypto::SymmetricKey& key);
    // The token a file holds; none when the key does not open it.
    static std::optional<std::string> openToken(const std::string& bytes, const crypto::SymmetricKey& key);

private:
    std::string fileURL(const char* name) const;
    void logFolder();
    // Refusals of the folder are logged always: they mean someone planted something there.
    void logFailure(const std::string& line, const std::system_error& error);

    SharedFolder folder_;
    log::Logger& logger_;
    mutable std::mutex mutex_;
    std::optional<std::string> accessToken_;
    std::string appName_;
    std::string appGroupIdentifier_;
    bool isDebugMode_ = false;
    std::optional<crypto::SymmetricKey> tokenCryptKey_;
};

} // namespace vorka::tunnel
