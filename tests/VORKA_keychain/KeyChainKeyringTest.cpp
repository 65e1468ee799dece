/*
 * Runs the keychain manager against a live Secret Service instead of a fake store, so what it
 * writes can be counted and read back as real keyring items. SetUp wires the manager to the store,
 * the hand-off folder and an in-memory log, and skips the test unless the environment variable is
 * set and the process is root. The provider helper opens the same folder with the tunnel's own
 * storage class, which lets a test play both sides of the hand-off file.
 */
#include "VORKA/keychain/KeyChainManager.h"

#include "platform/crypto/Base64.h"
#include "platform/handoff/HandoffFolder.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringItems.h"
#include "tests/support/TempFolder.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace vorka;
using namespace vorka::app;

namespace {

// The keyring items in a real Secret Service: a throwaway gnome-keyring on a private bus.
class KeyChainKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("VORKA_TEST_KEYRING"))
            GTEST_SKIP() << "needs a throwaway keyring: run through scripts/with-keyring";
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
        // One test calls SetUp a second time to get a fresh manager. The folder is prepared just
        // once, so the file left in it survives that restart.
        if (folder_.empty())
            folder_ = handoff::prepareFolder((temp_.path() / "handoff").string(), ::geteuid());
        KeyChainManager::Dependencies d;
        d.store = &store_;
        d.bundleIdentifier = "app.vorka.client";
        d.bundleName = "VORKA";
        // Reads folder_ when the manager asks for it, so the fixture must outlive the manager.
        d.handoffFolder = [this] { return std::optional<std::string>(folder_); };
        d.logger = &logger_;
        keychain_ = std::make_unique<KeyChainManager>(std::move(d));
    }
    std::unique_ptr<tunnel::KeychainStorage> provider(const crypto::Bytes& key) {
        auto p = std::make_unique<tunnel::KeychainStorage>(folder_, ::getuid(), logger_);
        p->configure("VORKA", "group.app.vorka.client", key, false);
        return p;
    }

    vorka::test::TempFolder temp_;
    std::string folder_;
    secrets::SecretServiceStore store_;
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    // Declared last and so destroyed first, while the store, the logger and the folder name it
    // points to still exist.
    std::unique_ptr<KeyChainManager> keychain_;
};

} // namespace

TEST_F(KeyChainKeyringTest, TokenItemIsReplacedInPlaceAndReadBack) {
    EXPECT_FALSE(keychain_->getToken());
    keychain_->setToken("first 토큰");
    keychain_->setToken("second 토큰");
    EXPECT_EQ(keychain_->getToken(), "second 토큰");
    EXPECT_EQ(vorka::test::countKeyringItems({{"service", "VORKA.token"}}), 1);
    // The item holds the base64 text of the token, not its raw bytes; the second half of the
    // item's key is empty.
    EXPECT_EQ(store_.password({"VORKA.token", ""}), [] {
        const auto text = crypto::base64Encode("second 토큰");
        return crypto::Bytes(text.begin(), text.end());
    }());
    keychain_->deleteToken();
    EXPECT_FALSE(keychain_->getToken());
    EXPECT_EQ(vorka::test::countKeyringItems({{"service", "VORKA.token"}}), 0);
}

TEST_F(KeyChainKeyringTest, TheProvidersTokenIsAdoptedOnlyWithTheKeyItem) {
    const auto key = crypto::CryptionManager::generateKey();
    const auto keyBytes = crypto::CryptionManager::keyData(key);
    keychain_->setToken("app-token");
    provider(keyBytes)->saveRefreshToken("provider-token");

    // Without the key item the file is not looked at.
    EXPECT_EQ(keychain_->getToken(), "app-token");

    // With the key item in place the file can be opened, and its token wins because it differs
    // from the one in the item.
    keychain_->saveKey(key);
    EXPECT_EQ(keychain_->readKey(), keyBytes);
    EXPECT_EQ(keychain_->getToken(), "provider-token");
    keychain_->deleteToken();
    // A new manager over the same keyring and folder, so the answer cannot come from anything the
    // old one remembered.
    keychain_ = nullptr;
    SetUp();
    EXPECT_FALSE(keychain_->getToken()); // no token item: the file does not count

    keychain_->setToken("app-again");
    // The file outlived deleteToken, so setToken seals the new token into it and the provider
    // reads the same value.
    EXPECT_EQ(provider(keyBytes)->loadRefreshToken(), "app-again");
    keychain_->deleteKey();
    EXPECT_FALSE(keychain_->readKey());
}

TEST_F(KeyChainKeyringTest, TheDeviceIDIsMadeOnceAndKept) {
    const std::string id = keychain_->deviceID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(keychain_->deviceID(), id);
    // The second call found the stored item; a second id would have shown up as a changed value or
    // a second item.
    EXPECT_EQ(vorka::test::countKeyringItems({{"service", "VORKA.deviceID"}}), 1);
}
