/*
 * Checks how the keychain manager keeps the refresh token in step between a keyring item and the
 * sealed hand-off file that the tunnel provider also reads and writes. Tests place items straight
 * into a fake store and let the provider's own storage class write the file, then call the manager
 * and compare the item, the file bytes and the number of writes. The token item decides whether
 * there is a token at all, and the key item decides whether the file can be opened. The fixture
 * needs root for the folder; its store, log and keys are shared by every manager a test makes.
 */
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/keychain/AppTokenStorage.h"

#include "api/operations/APIManager.h"
#include "platform/crypto/Base64.h"
#include "platform/handoff/HandoffFolder.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/TempFolder.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <unistd.h>

using namespace vorka;
using namespace vorka::app;

namespace {

// The tests seed the store under these names directly, so they must match the ones the manager
// uses; ItemsLiveUnderTheirServiceNames holds it to the same strings.
constexpr const char* tokenService = "VORKA.token";
constexpr const char* keyService = "app.vorka.client.cryption";

class KeyChainManagerTest : public ::testing::Test {
protected:
    // The hand-off folder as vorka-vpnd makes it: this user's, in a parent only root may change.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
        folder_ = handoff::prepareFolder((temp_.path() / "handoff").string(), ::geteuid());
    }
    // Each call gives a new manager over the same store and folder, so a test can drop what an
    // earlier manager remembered while keeping what was stored. With false the folder source stays
    // unset, and the manager works from items alone.
    std::unique_ptr<KeyChainManager> manager(bool withFolder = true) {
        KeyChainManager::Dependencies d;
        d.store = &store_;
        d.bundleIdentifier = "app.vorka.client";
        d.bundleName = "VORKA";
        if (withFolder) d.handoffFolder = [this] { return std::optional<std::string>(folder().string()); };
        d.logger = &logger_;
        return std::make_unique<KeyChainManager>(std::move(d));
    }
    std::filesystem::path folder() const { return folder_; }
    std::filesystem::path file() const { return folder() / "packet-tunnel.data"; }

    // Goes round the manager, which therefore does not know what the item holds until it reads it.
    // The text is base64, the form setToken stores.
    void putItem(const std::string& token) { store_.put(tokenService, crypto::base64Encode(token)); }
    // The key is kept as raw bytes, without base64. Assigning to the map directly skips the
    // store's put.
    void putKey(const crypto::Bytes& key) { store_.items[std::string(keyService) + "|"] = key; }
    // The provider writes the file with its own store code.
    void providerWrites(const std::string& token, const crypto::Bytes& key) {
        // configure hands over the key that seals the file, so it has to come before the save. The
        // key is a parameter so that a test can also leave a file the current key item cannot
        // open.
        tunnel::KeychainStorage provider(folder().string(), ::getuid(), logger_);
        provider.configure("VORKA", "group.app.vorka.client", key, false);
        provider.saveRefreshToken(token);
    }
    std::optional<std::string> providerReads(const crypto::Bytes& key) {
        tunnel::KeychainStorage provider(folder().string(), ::getuid(), logger_);
        provider.configure("VORKA", "group.app.vorka.client", key, false);
        return provider.loadRefreshToken();
    }
    // A file that is not there reads as an empty string, so before and after can be compared in
    // the cases without a file too.
    std::string fileBytes() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
    // Empty both when there is no item and when its text is not base64.
    std::optional<std::string> itemToken() const {
        const auto text = store_.text(tokenService);
        return text ? crypto::base64DecodeText(*text) : std::nullopt;
    }
    // Counts attempts, not successes: a write the store refuses is in the log as well.
    int writes() const {
        return int(std::count_if(store_.log.begin(), store_.log.end(),
                                 [](auto& l) { return l.rfind("set", 0) == 0; }));
    }

    vorka::test::TempFolder temp_;
    std::filesystem::path folder_;
    FakeKeychainStore store_;
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    // Two keys made anew for each test. key_ is the one tests put in the key item; otherKey_ seals
    // what that item must fail to open.
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    crypto::Bytes otherKey_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
};

} // namespace

// Every combination of token item, key item and hand-off file.
TEST_F(KeyChainManagerTest, GetTokenTakesTheFilesTokenOnlyWhenItIsAuthenticAndDiffers) {
    // Three items, two keys and six files make 36 rounds. In just one of them, token item with
    // current key and a different token in the file, does the file's token win.
    enum class Item { none, token, notBase64 };
    enum class Key { none, current };
    enum class File { none, same, other, oldKey, shortBytes, noFolderKnown };
    const Item items[] = {Item::none, Item::token, Item::notBase64};
    const Key keys[] = {Key::none, Key::current};
    const File files[] = {File::none,   File::same,       File::other,
                          File::oldKey, File::shortBytes, File::noFolderKnown};
    for (Item item : items)
        for (Key key : keys)
            for (File f : files) {
                SCOPED_TRACE(testing::Message()
                             << "item " << int(item) << " key " << int(key) << " file " << int(f));
                // Every round starts from nothing, or a file or item of the round before would
                // decide this one.
                store_.items.clear();
                store_.log.clear();
                std::filesystem::remove(file());
                if (item == Item::token) putItem("keychain-token");
                if (item == Item::notBase64) store_.put(tokenService, "not base64!");
                if (key == Key::current) putKey(key_);
                if (f == File::same) providerWrites("keychain-token", key_);
                if (f == File::other) providerWrites("provider-token", key_);
                if (f == File::oldKey) providerWrites("provider-token", otherKey_);
                // One byte less than the 28 that nonce and tag take together, so there is no box
                // to open.
                if (f == File::shortBytes) writeFile(std::string(27, 'x'));
                const std::string before = fileBytes();
                // Seeding the store may have logged writes; from here on the log shows what
                // getToken does.
                store_.log.clear();

                // A new manager each round, so nothing remembered from the last one can answer.
                const auto token = manager(f != File::noFolderKnown)->getToken();

                // No item and an item that is not base64 both mean no token, even when the file
                // holds one sealed under the right key. Signing out therefore needs only the item
                // to go.
                if (item != Item::token) {
                    EXPECT_FALSE(token);
                } else if (key == Key::current && f == File::other) {
                    EXPECT_EQ(token, "provider-token");
                    // Adopting the token also writes it to the item, so both places agree
                    // afterwards.
                    EXPECT_EQ(itemToken(), "provider-token");
                    EXPECT_EQ(fileBytes(), before); // already holds that token: left as it is
                    EXPECT_EQ(providerReads(key_), "provider-token");
                } else {
                    // The remaining rounds fall back to the item: the file is absent, holds the
                    // same token, does not open, or cannot be looked at for want of a key or a
                    // folder. Reading must then change neither place.
                    EXPECT_EQ(token, "keychain-token");
                    EXPECT_EQ(writes(), 0);
                    EXPECT_EQ(fileBytes(), before);
                }
            }
}

TEST_F(KeyChainManagerTest, SetTokenRewritesTheFileOnlyWhenTheKeyAndTheFileExist) {
    auto keychain = manager();
    keychain->setToken("first");
    EXPECT_EQ(itemToken(), "first");
    EXPECT_FALSE(std::filesystem::exists(file())); // no key: the item alone

    putKey(key_);
    keychain->setToken("second");
    EXPECT_EQ(itemToken(), "second");
    EXPECT_FALSE(std::filesystem::exists(file())); // never created here

    providerWrites("older", key_);
    // 30 characters become 40 of base64, since every 3 bytes give 4 characters. With the 28 bytes
    // of nonce and tag the file is 68 bytes long.
    const std::string token(30, 't');
    keychain->setToken(token);
    EXPECT_EQ(providerReads(key_), token);
    EXPECT_EQ(std::filesystem::file_size(file()), 28u + 40u);

    // An empty token is an empty base64 text, read back as the empty text.
    keychain->setToken("");
    EXPECT_EQ(store_.text(tokenService), "");
    // An empty token is still a token: the result holds an empty string and must not be taken for
    // a missing item.
    EXPECT_EQ(keychain->getToken(), "");
    EXPECT_EQ(providerReads(key_), "");
}

TEST_F(KeyChainManagerTest, KeepTokenStoresOnlyATokenTheItemIsNotKnownToHold) {
    auto keychain = manager();
    putKey(key_);
    putItem("read");
    providerWrites("read", key_);
    // This read is what tells the manager the item's content; without it the keepToken below would
    // have to write.
    ASSERT_EQ(keychain->getToken(), "read");
    const int before = writes();
    keychain->keepToken("read"); // what a reply hands back: nothing to do
    EXPECT_EQ(writes(), before);

    keychain->keepToken("rotated"); // a new one: item and file, as setToken
    // A single write: the item is set once, and the file is not part of the store's log.
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(itemToken(), "rotated");
    EXPECT_EQ(providerReads(key_), "rotated");
    keychain->keepToken("rotated");
    EXPECT_EQ(writes(), before + 1);

    // Deleted, or a save that failed, and the item is no longer known.
    keychain->deleteToken();
    // The same text as before, yet it is written, because the delete made the manager forget it.
    keychain->keepToken("rotated");
    EXPECT_EQ(itemToken(), "rotated");
    store_.refuseWrites = true;
    EXPECT_THROW(keychain->setToken("refused"), secrets::KeychainError);
    store_.refuseWrites = false;
    // The item still holds this token, but after the refused save the manager no longer relies on
    // that and writes again. The four writes since the start are the first "rotated", the one
    // after the delete, the refused attempt and this one.
    keychain->keepToken("rotated");
    EXPECT_EQ(writes(), before + 4);
}

TEST_F(KeyChainManagerTest, AFailedSaveIsAnErrorTheCallerSees) {
    auto keychain = manager();
    putItem("kept");
    store_.refuseWrites = true;
    EXPECT_THROW(keychain->setToken("new"), secrets::KeychainError);
    EXPECT_THROW(keychain->saveKey(crypto::CryptionManager::generateKey()), secrets::KeychainError);
    // The refused save left the old token in place, so the caller can go on with it.
    EXPECT_EQ(itemToken(), "kept");

    // A keyring that cannot be read is an absent item, logged once.
    store_.refuseReads = true;
    EXPECT_FALSE(keychain->getToken());
    EXPECT_FALSE(keychain->readKey());
    // One record for the whole test: the two failed reads share it, and the refused saves add none
    // because they reach the caller as exceptions.
    EXPECT_EQ(sink_->records().size(), 1u);
}

// The start: the provider left another token, the keyring refuses every write. The token is
// adopted for this run, the API entry takes it through the app's token storage, and nothing throws.
TEST_F(KeyChainManagerTest, AStartWithAKeyringRefusingWritesGoesOnWithTheProvidersToken) {
    putItem("keychain-token");
    putKey(key_);
    providerWrites("provider-token", key_);
    store_.refuseWrites = true;
    auto keychain = manager();
    // Declared after the manager and so destroyed before it, together with the token storage built
    // on that manager.
    api::APIManager api(logger_);

    const auto token = keychain->getToken();
    // The item could not be updated, but the token in the file is returned all the same. Falling
    // back to the item would hand the API the token that the provider has already replaced.
    EXPECT_EQ(token, "provider-token");
    EXPECT_NO_THROW(api.configure("https://127.0.0.1:1", std::nullopt, token, nullptr, api::OSPlatform::macOS,
                                  false, std::make_shared<AppTokenStorage>(*keychain)));
    // The API passes the new token to its storage, where the keyring refuses it. That failure ends
    // as a log line, not as an exception out of the API.
    EXPECT_NO_THROW(api.setRefreshToken(std::string("rotated")));
    // Neither the adopted token nor the rotated one reached the item.
    EXPECT_EQ(itemToken(), "keychain-token");
    EXPECT_NE(sink_->text().find("could not keep the refresh token"), std::string::npos);
    EXPECT_EQ(sink_->text().find("rotated"), std::string::npos) << "no token in a log line";
}

TEST_F(KeyChainManagerTest, RefreshTokenFileSealsTheTokenAnewUnderTheKeyItem) {
    const struct {
        const char* name;
        bool token;
        bool key;
        bool fileBefore;
    } cases[] = {
        {"token and key", true, true, true},
        {"token and key, no file yet", true, true, false},
        {"no key item", true, false, true},
        {"no token item", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_.items.clear();
        std::filesystem::remove(file());
        if (c.token) putItem("keychain-token");
        // The old file is sealed under the other key and holds another token, so reading the right
        // token under key_ later proves that the file was written anew.
        if (c.fileBefore) providerWrites("provider-token", otherKey_);
        if (c.key) putKey(key_);
        // Empty when the row has no file, which any written file then differs from.
        const std::string before = fileBytes();

        manager()->refreshTokenFile();

        if (c.token && c.key) {
            ASSERT_TRUE(std::filesystem::exists(file()));
            EXPECT_NE(fileBytes(), before);
            // "keychain-token" has 14 characters, 20 in base64, so the file is 48 bytes long.
            EXPECT_EQ(fileBytes().size(), 28 + crypto::base64Encode("keychain-token").size());
            EXPECT_EQ(providerReads(key_), "keychain-token");
        } else {
            // Without either item there is nothing to seal or nothing to seal it with. The old
            // file still goes, so the provider cannot pick up a token the app no longer stands
            // behind.
            EXPECT_FALSE(std::filesystem::exists(file())) << "removed, nothing written";
        }
    }
}

TEST_F(KeyChainManagerTest, EncryptedTextOpensOnlyUnderTheKeyItemThatSealedIt) {
    auto keychain = manager();
    EXPECT_FALSE(keychain->encryptText("secret")) << "no key item";
    EXPECT_FALSE(keychain->decryptText("AAAA"));
    putKey(key_);
    // Lengths count bytes, not characters: the last text is 6 bytes of Hangul and 5 of ASCII, so
    // its box is 39 bytes. The empty text still gives a box of 28.
    for (const std::string& text : {std::string(), std::string("secret"), std::string("한글 text")}) {
        SCOPED_TRACE(text);
        const auto sealed = keychain->encryptText(text);
        ASSERT_TRUE(sealed);
        // base64 of nonce, ciphertext as long as the text, and tag; no inner base64 step
        EXPECT_EQ(crypto::base64Decode(*sealed)->size(), 28 + text.size());
        EXPECT_NE(keychain->encryptText(text), sealed) << "a fresh nonce each time";
        EXPECT_EQ(keychain->decryptText(*sealed), text);
    }
    const auto sealed = *keychain->encryptText("secret");
    std::string changed = *crypto::base64Decode(sealed);
    // A single flipped bit in the 34-byte box, 28 plus the 6 of the text, must be enough for
    // authentication to fail.
    changed[14] ^= 1;
    const std::string invalidUtf8 = "\xff\xfe";
    // Sealed properly under the current key, so decryption succeeds and only the check of the
    // resulting text can refuse it.
    const auto sealedInvalid = crypto::CryptionManager::encrypt(
        crypto::Bytes(invalidUtf8.begin(), invalidUtf8.end()), crypto::CryptionManager::makeKey(key_));
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"not base64", "not base64!"},
        {"too short", crypto::base64Encode(std::string(27, 'x'))},
        {"a changed byte", crypto::base64Encode(changed)},
        {"not UTF-8 inside", crypto::base64Encode(std::string(sealedInvalid.begin(), sealedInvalid.end()))},
    };
    // Each of these ends in an empty result, not in an exception the caller would have to catch.
    for (const auto& r : refused)
        EXPECT_FALSE(keychain->decryptText(r.text)) << r.name;
    // The manager is still the one that sealed the text. It refuses now, so it looks at the key
    // item on each call and does not hold on to the earlier key.
    putKey(otherKey_);
    EXPECT_FALSE(keychain->decryptText(sealed)) << "another key item";
}

TEST_F(KeyChainManagerTest, ItemsLiveUnderTheirServiceNames) {
    auto keychain = manager();
    keychain->setToken("abc");
    keychain->saveKey(crypto::CryptionManager::makeKey(key_));
    const std::string id = keychain->deviceID();
    EXPECT_EQ(store_.text("VORKA.token"), crypto::base64Encode("abc"));
    // The stored value is the bare key bytes, the same ones makeKey was given.
    EXPECT_EQ(store_.items.at("app.vorka.client.cryption|"), key_);
    EXPECT_EQ(store_.text("VORKA.deviceID"), id);
    EXPECT_EQ(id.size(), 36u);
    // Upper-casing changes nothing, so the letters in the id are already upper case.
    EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
    EXPECT_EQ(keychain->deviceID(), id);

    // The item exists but is not valid UTF-8. The id comes back empty and the item stays, since a
    // fresh id would silently replace the stored one.
    store_.put("VORKA.deviceID", std::string("\xff\xfe", 2));
    store_.log.clear();
    EXPECT_EQ(keychain->deviceID(), "");
    EXPECT_TRUE(store_.log.empty()); // no new item

    keychain->deleteToken();
    keychain->deleteKey();
    EXPECT_FALSE(store_.text("VORKA.token"));
    EXPECT_FALSE(keychain->readKey());
}

TEST_F(KeyChainManagerTest, TheHandOffFileRoundTripsBetweenAppAndProvider) {
    auto keychain = manager();
    putKey(key_);
    // There is a key but no file yet, so this stores the item alone. The file first appears with
    // writeTokenFile below.
    keychain->setToken("from-app-1");

    // The connect flow seals the token as the provider does and writes the box.
    const std::string plaintext = crypto::base64Encode("from-app-1");
    const auto box = crypto::CryptionManager::encrypt(crypto::Bytes(plaintext.begin(), plaintext.end()),
                                                      crypto::CryptionManager::makeKey(key_));
    // Takes a finished box and writes it as given. Unlike setToken, it creates the file when there
    // is none.
    ASSERT_TRUE(keychain->writeTokenFile(box));
    EXPECT_EQ(keychain->readTokenFile(), box);
    EXPECT_EQ(providerReads(key_), "from-app-1");

    // The provider refreshes the token: the app adopts it.
    providerWrites("from-provider-2", key_);
    EXPECT_EQ(keychain->getToken(), "from-provider-2");
    EXPECT_EQ(itemToken(), "from-provider-2");

    // The app stores a newer one: the provider reads it.
    keychain->setToken("from-app-3");
    EXPECT_EQ(providerReads(key_), "from-app-3");

    // The file is the combined box: nonce, ciphertext of the base64 text, tag.
    const std::string bytes = fileBytes();
    ASSERT_EQ(bytes.size(), 28u + crypto::base64Encode("from-app-3").size());
    // Opened with the bare key, without the manager or the provider, so the layout is checked
    // apart from the code that both sides use to read it.
    const auto opened = crypto::CryptionManager::decrypt(crypto::Bytes(bytes.begin(), bytes.end()),
                                                         crypto::CryptionManager::makeKey(key_));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), crypto::base64Encode("from-app-3"));

    keychain->deleteTokenFile();
    EXPECT_FALSE(std::filesystem::exists(file()));
    keychain->deleteTokenFile(); // gone already: nothing happens
    // The path depends on the folder, not on the file, and is still given after the file is
    // deleted.
    EXPECT_EQ(keychain->tokenFilePath(), file().string());
}

TEST_F(KeyChainManagerTest, OnlyAFolderVpndMadeIsUsedAndNoneIsMadeHere) {
    putItem("t");
    putKey(key_);
    std::filesystem::remove_all(folder());
    // With the folder gone the manager falls back to the item, key or no key.
    EXPECT_EQ(manager()->getToken(), "t");
    manager()->setToken("u");
    // Reports the failure by returning false and leaves making the folder to its owner.
    EXPECT_FALSE(manager()->writeTokenFile(crypto::Bytes(40, 1)));
    EXPECT_FALSE(std::filesystem::exists(folder()));

    // Someone puts a link to a place of their choosing where the folder was: nothing is read or
    // written through it.
    const auto elsewhere = handoff::prepareFolder((temp_.path() / "elsewhere").string(), ::geteuid());
    tunnel::KeychainStorage planter(elsewhere, std::nullopt, logger_);
    planter.configure("VORKA", "group.app.vorka.client", key_, false);
    planter.saveRefreshToken("planted");
    const auto planted = std::filesystem::path(elsewhere) / "packet-tunnel.data";
    ASSERT_TRUE(std::filesystem::exists(planted));
    const auto plantedSize = std::filesystem::file_size(planted);
    std::filesystem::create_directory_symlink(elsewhere, folder());
    // Followed through the link, the file would open and its different token would be adopted.
    // Getting "u" shows it was not.
    EXPECT_EQ(manager()->getToken(), "u");
    EXPECT_FALSE(manager()->writeTokenFile(crypto::Bytes(40, 1)));
    EXPECT_EQ(std::filesystem::file_size(planted), plantedSize);
}

TEST_F(KeyChainManagerTest, WithoutABundleIdentifierOrFolderNothingIsTouched) {
    // The bundle identifier is left empty while the store, the folder and a token item are all
    // there, so each refusal below comes from the missing identifier.
    KeyChainManager::Dependencies d;
    d.store = &store_;
    d.bundleName = "VORKA";
    d.handoffFolder = [this] { return std::optional<std::string>(folder().string()); };
    d.logger = &logger_;
    KeyChainManager keychain(std::move(d));
    putItem("t");
    EXPECT_FALSE(keychain.getToken());
    // Does nothing and does not throw; the count of writes below shows that the store was not
    // reached.
    keychain.setToken("u");
    EXPECT_FALSE(keychain.readKey());
    EXPECT_FALSE(keychain.tokenFilePath());
    EXPECT_FALSE(keychain.writeTokenFile(crypto::Bytes(40, 1)));
    EXPECT_EQ(writes(), 0);

    auto noFolder = manager(false);
    EXPECT_FALSE(noFolder->tokenFilePath());
    EXPECT_FALSE(noFolder->readTokenFile());
    // The folder source can be supplied after construction, but a relative path is refused, as it
    // would depend on the working directory.
    noFolder->setHandoffFolder([] { return std::optional<std::string>("relative/path"); });
    EXPECT_FALSE(noFolder->tokenFilePath());
}
