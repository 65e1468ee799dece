/*
 * Keeps the refresh token, the encryption key and the device ID as keyring items, and shares the
 * token with the tunnel provider through a sealed file in a hand-off folder. The item leads:
 * without it getToken() gives nothing, whatever the file holds, but a different token in the file
 * counts as newer and is saved back. Opening the file takes the bundle identifier, the key item
 * and an absolute folder path. Failed keyring reads and deletes are logged once and passed over,
 * while a failed save throws to its caller.
 */
#include "VORKA/keychain/KeyChainManager.h"

#include "VORKA/utility/AppConstant.h"
#include "api/models/UUID.h"
#include "platform/crypto/Base64.h"
#include "platform/netext/VpndClient.h"
#include "platform/process/Required.h"
#include "tunnel/store/KeychainStorage.h"
#include "tunnel/store/SharedFolder.h"

namespace vorka::app {

namespace {

constexpr std::string_view subsystem = "VORKA";
constexpr std::string_view category = "Keychain";

crypto::Bytes bytesOf(std::string_view text) {
    return crypto::Bytes(text.begin(), text.end());
}

std::string textOf(const crypto::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// vorka-vpnd makes this user's hand-off folder and says where it is. The answer is kept once
// given; while vpnd cannot be asked there is no hand-off file, and the token item alone counts.
KeyChainManager::FolderResolver askVpnd() {
    struct Answer {
        std::mutex mutex;
        std::optional<std::string> path;
    };
    // Held by shared pointer because folder() copies the resolver on each call; an answer kept by
    // value would be lost with the copy.
    auto answer = std::make_shared<Answer>();
    return [answer]() -> std::optional<std::string> {
        // Held during the request, so threads that ask together wait for one answer.
        std::lock_guard lock(answer->mutex);
        if (!answer->path) {
            try {
                answer->path = netext::VpndClient::shared()->handoffFolder();
            } catch (const std::exception&) {
                // A failure is not kept, so the next call asks vpnd again.
                return std::nullopt;
            }
        }
        return answer->path;
    };
}

} // namespace

KeyChainManager::KeyChainManager(Dependencies d)
    : store_(process::required(d.store, "KeyChainManager", "store")),
      bundleIdentifier_(std::move(d.bundleIdentifier)), bundleName_(std::move(d.bundleName)),
      logger_(d.logger ? *d.logger : log::Logger::shared()), handoffFolder_(std::move(d.handoffFolder)) {}

KeyChainManager::Dependencies KeyChainManager::forApp() {
    // The null at the end is the logger, for which the constructor takes the shared one.
    return Dependencies{&secrets::KeychainStore::shared(), AppConstant::bundleIdentifier(),
                        AppConstant::bundleName(), askVpnd(), nullptr};
}

void KeyChainManager::setHandoffFolder(FolderResolver resolver) {
    std::lock_guard lock(mutex_);
    handoffFolder_ = std::move(resolver);
}

// The resolver is copied under the lock but called outside it, because it may wait for vpnd and
// the same mutex guards setHandoffFolder() and reportOnce().
std::optional<std::string> KeyChainManager::folder() {
    if (!bundleIdentifier_) return std::nullopt;
    FolderResolver resolver;
    {
        std::lock_guard lock(mutex_);
        resolver = handoffFolder_;
    }
    if (!resolver) return std::nullopt;
    auto path = resolver();
    // Only an absolute path counts: "/run/x" is taken, "run/x" or an empty path means no folder.
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

// The flag must be a member guarded by mutex_. Reads and deletes have one each, so a keyring that
// stays shut gives one line of each kind for the life of this object rather than one per call.
void KeyChainManager::reportOnce(bool& done, const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        if (done) return;
        done = true;
    }
    logger_.write(log::Level::error, subsystem, category, line);
}

secrets::PasswordKey KeyChainManager::tokenQuery() const {
    // The Secret Service has no access groups; the item is told apart by its service alone.
    return {bundleName_ + ".token", ""};
}

// Prefix "com.example" and name "deviceID" give the service "com.example.deviceID".
secrets::PasswordKey KeyChainManager::readQuery(const std::string& prefix, const std::string& name) {
    return {prefix + "." + name, ""};
}

// None stands for a missing item and for a failed read alike; callers cannot tell them apart.
std::optional<crypto::Bytes> KeyChainManager::read(const secrets::PasswordKey& query) {
    try {
        return store_.password(query);
    } catch (const secrets::KeychainError& e) {
        reportOnce(readFailureLogged_, std::string("[Keychain] read failed: ") + e.what());
        return std::nullopt;
    }
}

void KeyChainManager::save(const secrets::PasswordKey& query, const crypto::Bytes& data) {
    // A KeychainError passes through, so each caller decides whether the failure matters.
    store_.setPassword(query, data);
}

void KeyChainManager::remove(const secrets::PasswordKey& query) {
    try {
        store_.deletePassword(query);
    } catch (const secrets::KeychainError& e) {
        reportOnce(removeFailureLogged_, std::string("[Keychain] delete failed: ") + e.what());
    }
}

// The item holds the token as Base64 text, and one that does not decode counts as no token.
// Whatever is found, also none, becomes the known token that keepToken() compares with.
std::optional<std::string> KeyChainManager::itemToken() {
    if (!bundleIdentifier_) return std::nullopt;
    const auto item = read(tokenQuery());
    auto token = item ? crypto::base64DecodeText(textOf(*item)) : std::nullopt;
    setKnownToken(token);
    return token;
}

void KeyChainManager::setKnownToken(std::optional<std::string> token) {
    std::lock_guard lock(knownMutex_);
    knownToken_ = std::move(token);
}

// With A in the item and B in the file, B is saved and returned; with A in both, or no readable
// file, A is returned. With no item the file is not even opened, so a file left behind does not
// bring back a deleted token.
std::optional<std::string> KeyChainManager::getToken() {
    auto keychainToken = itemToken();
    if (!keychainToken) return std::nullopt;

    const auto key = readKey();
    if (!key) return keychainToken;
    const auto path = folder();
    if (!path) return keychainToken;

    tunnel::KeychainStorage file(*path, std::nullopt, logger_);
    file.configure(bundleName_, "group." + *bundleIdentifier_, key, false);
    const auto fileToken = file.loadRefreshToken();
    if (!fileToken || *fileToken == *keychainToken) return keychainToken;

    // The provider refreshed the token while it ran: take its token into the item.
    try {
        setToken(*fileToken);
    } catch (const secrets::KeychainError& e) {
        logger_.write(log::Level::error, subsystem, category,
                      std::string("[Keychain] could not keep the provider's token: ") + e.what());
    }
    // Returned even when the item could not be updated, as it is the newer of the two.
    return fileToken;
}

void KeyChainManager::keepToken(const std::string& token) {
    {
        // Released before setToken(), which locks the same mutex through setKnownToken().
        std::lock_guard lock(knownMutex_);
        // An unknown token, held as none, equals no text, so the write then goes ahead.
        if (knownToken_ == token) return;
    }
    // The API client keeps tokens through here from every reply and at start: a keyring that
    // refuses costs the token at the next start, never the request or the start itself.
    try {
        setToken(token);
    } catch (const secrets::KeychainError& e) {
        logger_.write(log::Level::error, subsystem, category,
                      std::string("[Keychain] could not keep the refresh token: ") + e.what());
    }
}

// Updates the item first and the hand-off file second. If the item cannot be saved, this throws
// and the file keeps its old content; without a key or folder the item alone is updated.
void KeyChainManager::setToken(const std::string& token) {
    if (!bundleIdentifier_) return;
    // Unknown while the save runs: a save that throws may or may not have replaced the item.
    setKnownToken(std::nullopt);
    save(tokenQuery(), bytesOf(crypto::base64Encode(token)));
    setKnownToken(token);

    const auto key = readKey();
    if (!key) return;
    const auto path = folder();
    if (!path) return;
    // Only a file the connect flow made is kept up to date; this never creates one.
    try {
        // Read only to learn whether the file is there: the content is dropped, and a throw ends
        // the update.
        tunnel::SharedFolder(*path, std::nullopt).read(tokenFileName);
    } catch (const std::system_error&) {
        return;
    }
    tunnel::KeychainStorage file(*path, std::nullopt, logger_);
    file.configure(bundleName_, "group." + *bundleIdentifier_, key, false);
    file.saveRefreshToken(token);
}

void KeyChainManager::deleteToken() {
    if (!bundleIdentifier_) return;
    // Forgotten before the delete, whose failure remove() swallows: the next keepToken() then
    // writes even if it gets the same token. The hand-off file is left to deleteTokenFile().
    setKnownToken(std::nullopt);
    remove(tokenQuery());
}

bool KeyChainManager::writeTokenFile(const crypto::Bytes& box) {
    // Checked here because handOverTokenFile() returns quietly without a folder, which would
    // otherwise count as written.
    if (!folder()) return false;
    try {
        handOverTokenFile(box);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void KeyChainManager::handOverTokenFile(const crypto::Bytes& box) {
    const auto path = folder();
    if (!path) return;
    try {
        tunnel::SharedFolder(*path, std::nullopt).write(tokenFileName, textOf(box));
    } catch (const std::system_error& e) {
        logger_.write(log::Level::error, subsystem, category,
                      std::string("[Keychain] could not write the hand-off file: ") + e.what());
        // Logged and passed on, so that a caller can tell a failed write; having no folder is no
        // error here.
        throw;
    }
}

void KeyChainManager::deleteTokenFile() {
    const auto path = folder();
    if (!path) return;
    try {
        tunnel::SharedFolder(*path, std::nullopt).remove(tokenFileName);
    } catch (const std::system_error&) {
        // Gone already, or a folder we refuse: either way there is no file of ours to remove.
    }
}

// Gives the box as it lies in the file, still sealed.
std::optional<crypto::Bytes> KeyChainManager::readTokenFile() {
    const auto path = folder();
    if (!path) return std::nullopt;
    try {
        return bytesOf(tunnel::SharedFolder(*path, std::nullopt).read(tokenFileName));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void KeyChainManager::refreshTokenFile() {
    // The old file goes first: with it gone getToken() answers from the item alone, and a missing
    // token or key leaves no stale file behind.
    deleteTokenFile();
    const auto token = getToken();
    if (!token) return;
    const auto key = readKey();
    if (!key) return;
    try {
        writeTokenFile(tunnel::KeychainStorage::sealToken(*token, crypto::CryptionManager::makeKey(*key)));
    } catch (const crypto::CryptionError&) {
        // A key item of the wrong size seals nothing; the connect flow makes a new one.
    }
}

std::optional<std::string> KeyChainManager::encryptText(const std::string& text) {
    const auto key = readKey();
    if (!key) return std::nullopt;
    try {
        const auto box =
            crypto::CryptionManager::encrypt(bytesOf(text), crypto::CryptionManager::makeKey(*key));
        return crypto::base64Encode(textOf(box));
    } catch (const crypto::CryptionError&) {
        return std::nullopt;
    }
}

// Undoes encryptText() in reverse order: Base64, then the box. A missing key, bad Base64 or a box
// that does not open all give none.
std::optional<std::string> KeyChainManager::decryptText(const std::string& text) {
    const auto key = readKey();
    if (!key) return std::nullopt;
    const auto box = crypto::base64Decode(text);
    if (!box) return std::nullopt;
    try {
        const auto opened =
            textOf(crypto::CryptionManager::decrypt(bytesOf(*box), crypto::CryptionManager::makeKey(*key)));
        // The box can hold any bytes, so what comes out is checked before it is passed on as text.
        if (!crypto::isUtf8(opened)) return std::nullopt;
        return opened;
    } catch (const crypto::CryptionError&) {
        return std::nullopt;
    }
}

std::optional<std::string> KeyChainManager::tokenFilePath() {
    const auto path = folder();
    if (!path) return std::nullopt;
    // Only the name is put together; the file need not exist.
    return *path + "/" + tokenFileName;
}

// The bytes come back unchecked; a wrong size shows only as a CryptionError when they are used.
std::optional<crypto::Bytes> KeyChainManager::readKey() {
    if (!bundleIdentifier_) return std::nullopt;
    return read(readQuery(*bundleIdentifier_, "cryption"));
}

void KeyChainManager::saveKey(const crypto::SymmetricKey& key) {
    if (!bundleIdentifier_) return;
    // Unlike in deleteKey(), a keyring failure reaches the caller, who then knows the key was not
    // kept.
    save(readQuery(*bundleIdentifier_, "cryption"), crypto::CryptionManager::keyData(key));
}

void KeyChainManager::deleteKey() {
    if (!bundleIdentifier_) return;
    remove(readQuery(*bundleIdentifier_, "cryption"));
}

std::string KeyChainManager::deviceID() {
    // Named after the bundle name, so it works without the bundle identifier that the token and
    // key need.
    const auto query = readQuery(bundleName_, "deviceID");
    if (const auto stored = read(query)) {
        const std::string text = textOf(*stored);
        // A stored ID that is not UTF-8 gives an empty string, and the item is left as it is.
        return crypto::isUtf8(text) ? text : std::string();
    }
    const std::string made = api::UUID::random().uuidString();
    try {
        save(query, bytesOf(made));
    } catch (const secrets::KeychainError& e) {
        // Still a usable identifier for this run; the next call makes another.
        logger_.write(log::Level::error, subsystem, category,
                      std::string("[Keychain] could not keep the device ID: ") + e.what());
    }
    return made;
}

} // namespace vorka::app
