/*
 * Keeps an access token in memory, and a sealed refresh token and a status text as files in a
 * shared folder. configure supplies the key that saving and loading the refresh token need; until
 * one has been given, both do nothing. Errors from SharedFolder end here, at most as a log line,
 * and do not reach the caller. One mutex guards the settings, the key and the access token, and it
 * is released before file work or logging begins.
 */
#include "tunnel/store/KeychainStorage.h"

#include "platform/crypto/Base64.h"

#include <cerrno>

namespace vorka::tunnel {

namespace {

constexpr std::string_view subsystem = "PacketTunnel";
constexpr std::string_view category = "OpenVPN";

} // namespace

std::string parentBundleIdentifier(const std::string& bundleIdentifier) {
    const auto dot = bundleIdentifier.rfind('.');
    if (dot == std::string::npos) return {};
    return bundleIdentifier.substr(0, dot);
}

// "app.vorka.client.systemextension" contains the marker and loses its last component, giving
// "app.vorka.client"; "app.vorka.client" itself comes back unchanged.
std::string storageFolderName(const std::string& bundleIdentifier) {
    if (bundleIdentifier.find(".systemextension") == std::string::npos) return bundleIdentifier;
    return parentBundleIdentifier(bundleIdentifier);
}

KeychainStorage::KeychainStorage(std::string folder, std::optional<uid_t> profileOwner, log::Logger& logger)
    : folder_(std::move(folder), profileOwner), logger_(logger) {}

void KeychainStorage::configure(const std::string& appName, const std::string& appGroupIdentifier,
                                const std::optional<crypto::Bytes>& cryptionKey, bool isDebugMode) {
    std::lock_guard lock(mutex_);
    appName_ = appName;
    appGroupIdentifier_ = appGroupIdentifier;
    isDebugMode_ = isDebugMode;
    // Without a key the earlier one stays, so a later call can change the names or the debug mode
    // and still open the stored token.
    if (cryptionKey) tokenCryptKey_ = crypto::CryptionManager::makeKey(*cryptionKey);
}

std::string KeychainStorage::appName() const {
    std::lock_guard lock(mutex_);
    return appName_;
}

std::string KeychainStorage::appGroupIdentifier() const {
    std::lock_guard lock(mutex_);
    return appGroupIdentifier_;
}

bool KeychainStorage::isDebugMode() const {
    std::lock_guard lock(mutex_);
    return isDebugMode_;
}

void KeychainStorage::log(const std::string& message) {
    // isDebugMode takes mutex_, which is not recursive: calling log with the mutex held would
    // deadlock.
    if (!isDebugMode()) return;
    logger_.write(log::Level::debug, subsystem, category, "[Keychain] " + message);
}

void KeychainStorage::logFailure(const std::string& line, const std::system_error& error) {
    // SharedFolder also raises EPERM for an entry that is not a regular file, so that is reported
    // here too with debug mode off. In debug mode the plain line follows.
    if (error.code().value() == EPERM) {
        logger_.write(log::Level::error, subsystem, category,
                      "[Keychain] refused shared folder: " + std::string(error.what()));
    }
    log(line);
}

std::string KeychainStorage::fileURL(const char* name) const {
    return "file://" + folder_.path() + "/" + name;
}

void KeychainStorage::logFolder() {
    log("file://" + folder_.path() + "/");
}

void KeychainStorage::saveRefreshToken(const std::optional<std::string>& token) {
    // No token means nothing to save: the file from an earlier call stays.
    if (!token) return;
    std::optional<crypto::SymmetricKey> key;
    {
        std::lock_guard lock(mutex_);
        // The key is copied out under the lock, because the logging below takes the same mutex.
        key = tokenCryptKey_;
    }
    if (!key) return;
    logFolder();
    // The server repeats the token it was sent with most replies: the same token is not
    // written (and synced) again.
    try {
        // Each sealing gives different bytes for the same token, so the old file is opened and the
        // tokens are compared, not the files. A file this key does not open yields no token, which
        // never equals one, and is replaced.
        if (openToken(folder_.read(tokenFileName), *key) == *token) return;
    } catch (const std::system_error&) {
        // none yet, or unreadable: written below
    }
    crypto::Bytes box;
    try {
        box = sealToken(*token, *key);
    } catch (const crypto::CryptionError&) {
        // Nothing has been written yet, so a failed sealing leaves the previous file as it was.
        return;
    }
    try {
        folder_.write(tokenFileName, std::string(box.begin(), box.end()));
    } catch (const std::system_error& e) {
        logFailure("Failed to Write Token", e);
    }
}

void KeychainStorage::saveAccessToken(const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    // Unlike the refresh token, an empty optional is stored too and so clears the token.
    accessToken_ = token;
}

std::optional<std::string> KeychainStorage::loadAccessToken() {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

std::optional<std::string> KeychainStorage::loadRefreshToken() {
    std::optional<crypto::SymmetricKey> key;
    {
        std::lock_guard lock(mutex_);
        key = tokenCryptKey_;
    }
    if (!key) return std::nullopt;
    logFolder();
    log(fileURL(tokenFileName));
    std::string bytes;
    try {
        bytes = folder_.read(tokenFileName);
    } catch (const std::system_error& e) {
        logFailure("Failed to Read Token", e);
        return std::nullopt;
    }
    return openToken(bytes, *key);
}

crypto::Bytes KeychainStorage::sealToken(const std::string& token, const crypto::SymmetricKey& key) {
    const std::string plaintext = crypto::base64Encode(token);
    return crypto::CryptionManager::encrypt(crypto::Bytes(plaintext.begin(), plaintext.end()), key);
}

std::optional<std::string> KeychainStorage::openToken(const std::string& bytes,
                                                      const crypto::SymmetricKey& key) {
    crypto::Bytes opened;
    try {
        opened = crypto::CryptionManager::decrypt(crypto::Bytes(bytes.begin(), bytes.end()), key);
    } catch (const crypto::CryptionError&) {
        // A wrong key and altered bytes look the same to the caller: no token.
        return std::nullopt;
    }
    return crypto::base64DecodeText(
        std::string_view(reinterpret_cast<const char*>(opened.data()), opened.size()));
}

void KeychainStorage::writeStatus(const std::string& bytes) {
    logFolder();
    try {
        if (folder_.read(statusFileName) == bytes) return; // as it is: no write to sync
    } catch (const std::system_error&) {
    }
    try {
        folder_.write(statusFileName, bytes);
    } catch (const std::system_error& e) {
        logFailure("Failed to Write Status", e);
    }
}

std::optional<std::string> KeychainStorage::readStatus() {
    logFolder();
    log(fileURL(statusFileName));
    std::string bytes;
    try {
        bytes = folder_.read(statusFileName);
    } catch (const std::system_error& e) {
        logFailure("Failed to Read Status", e);
        return std::nullopt;
    }
    // The file's bytes are not taken on trust as text: content that is not UTF-8 counts as no
    // status.
    if (!crypto::isUtf8(bytes)) return std::nullopt;
    return bytes;
}

void KeychainStorage::deleteStatus() {
    logFolder();
    try {
        folder_.remove(statusFileName);
    } catch (const std::system_error& e) {
        // A status file that does not exist also ends here, since remove throws for it; in debug
        // mode the reason gets a line of its own.
        logFailure("Failed to Delete Status File", e);
        log(e.what());
    }
}

} // namespace vorka::tunnel
