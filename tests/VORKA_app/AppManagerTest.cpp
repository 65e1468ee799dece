/*
 * Tests the app's central state: its start values, popups, logout, the root screen of a tab, and
 * where tokens are kept. The real manager runs over a fake keyring, a store in a temporary folder
 * and a worker pool. Thin observers around the store and the token storage write into one log, and
 * the app's signals go into the same log, so a test can compare the order of steps across all of
 * them. Tests that compare the log clear it after their setup.
 */
#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/keychain/AppTokenStorage.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"

#include "api/operations/APIManager.h"
#include "platform/crypto/Base64.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace vorka;
using namespace vorka::app;

namespace {

using Log = std::vector<std::string>;

// A store that reports what logout asks of it.
class ObservedStore final : public CoreDataManager {
public:
    ObservedStore(std::filesystem::path path, log::Logger& logger, Log& log)
        : CoreDataManager(std::move(path), logger), log_(log) {}
    // Notes the call and its thread before the real read. The method is const, so the thread id is
    // mutable.
    std::optional<Setting> fetchSetting() const override {
        log_.push_back("store.fetchSetting");
        readOn = std::this_thread::get_id();
        return CoreDataManager::fetchSetting();
    }
    void deleteAll(Entity entity) override {
        log_.push_back(entity == Entity::user ? "store.deleteAll(User)" : "store.deleteAll(other)");
        CoreDataManager::deleteAll(entity);
    }

    mutable std::thread::id readOn; // the thread of the last fetchSetting

private:
    Log& log_;
};

// Stands between the API entry and the app to see what the API entry passes on.
class ObservedTokenStorage final : public api::TokenStorage {
public:
    ObservedTokenStorage(api::TokenStorage& inner, Log& log) : inner_(inner), log_(log) {}
    void saveRefreshToken(const std::optional<std::string>& t) override {
        // Logged before it is passed on, with the value or "none", so clearing a token can be told
        // from setting one.
        log_.push_back(std::string("api.saveRefreshToken(") + (t ? *t : "none") + ")");
        inner_.saveRefreshToken(t);
    }
    void saveAccessToken(const std::optional<std::string>& t) override {
        log_.push_back(std::string("api.saveAccessToken(") + (t ? *t : "none") + ")");
        inner_.saveAccessToken(t);
    }
    // Loads are passed on without a log entry, so they don't disturb the expected order of writes.
    std::optional<std::string> loadRefreshToken() override { return inner_.loadRefreshToken(); }
    std::optional<std::string> loadAccessToken() override { return inner_.loadAccessToken(); }

private:
    api::TokenStorage& inner_;
    Log& log_;
};

// Members are destroyed in reverse order, so what others refer to is declared first: the keyring
// before the keychain manager, that before the token storage, and the log before the store that
// writes to it.
class AppManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyChainManager::Dependencies d;
        d.store = &keyring_;
        d.bundleIdentifier = "app.vorka.client";
        d.bundleName = "VORKA";
        d.logger = &logger_;
        keychain_ = std::make_unique<KeyChainManager>(std::move(d));
        tokens_ = std::make_shared<AppTokenStorage>(*keychain_);
        store_ = std::make_unique<ObservedStore>(temp_.path() / "UserInfo.sqlite", logger_, log_);
    }
    std::unique_ptr<AppManager> make() {
        auto app = std::make_unique<AppManager>(
            AppManager::Dependencies{keychain_.get(), store_.get(), &api_, &navigation_, &pool_});
        // Only the API entry gets the observed storage. A test that writes to the token storage
        // directly leaves no "api." entry. The address is on loopback, so no outside host is
        // involved.
        api_.configure("https://127.0.0.1:1", std::nullopt, std::nullopt, nullptr, api::OSPlatform::macOS,
                       false, std::make_shared<ObservedTokenStorage>(*tokens_, log_));
        return app;
    }
    // Records the announcements of every field logout writes.
    void observe(AppManager& app) {
        // The name is captured by value because the connection outlives this call.
        auto on = [&](auto signal, std::string name) {
            QObject::connect(&app, signal, [this, name] { log_.push_back(name); });
        };
        on(&AppManager::rootViewChanged, "rootView");
        on(&AppManager::currentTabChanged, "currentTab");
        on(&AppManager::usernameChanged, "username");
        on(&AppManager::userMemberTypeChanged, "userMemberType");
        on(&AppManager::isRootPopupChanged, "isRootPopup");
        // These connections belong to the fixture's navigation object and not to the app, so they
        // stay when the app is destroyed.
        QObject::connect(&navigation_, &NavigationManager::pathChanged, [this] { log_.push_back("path"); });
        QObject::connect(&navigation_, &NavigationManager::historyChanged,
                         [this] { log_.push_back("history"); });
    }
    // Signs out and returns once the background part has ended (its report comes through the event loop).
    void signOut(AppManager& app) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "vorka_app_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        bool signedOut = false;
        app.logout([&] { signedOut = true; });
        // Waiting runs the event loop, which delivers the completion. On a timeout the assertion
        // leaves only this function, and the calling test goes on.
        ASSERT_TRUE(vorka::test::waitUntil([&] { return signedOut; }));
    }
    Log keyringWrites() const {
        Log out;
        for (const auto& l : keyring_.log)
            out.push_back("keyring." + l);
        return out;
    }

    WorkPool pool_{WorkPool::defaultThreads}; // first: outlives all that give it work
    vorka::test::TempFolder temp_;
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    FakeKeychainStore keyring_;
    std::unique_ptr<KeyChainManager> keychain_;
    std::shared_ptr<AppTokenStorage> tokens_;
    Log log_;
    std::unique_ptr<ObservedStore> store_;
    api::APIManager api_{logger_};
    NavigationManager navigation_;
};

} // namespace

TEST_F(AppManagerTest, StartsWithTheTablesValuesAndLoadsShortcutsAndTheMember) {
    {
        // The inner scope ends the first app before the store is filled. Shortcuts and member are
        // picked up when an app is built, so a second one is needed to see them.
        auto app = make();
        EXPECT_FALSE(app->isRootPopup());
        EXPECT_EQ(app->rootPopup().kind(), PopupKind::Empty);
        EXPECT_EQ(app->rootView(), RootStatus::Splash);
        EXPECT_EQ(app->currentTab(), Tab::Home);
        EXPECT_EQ(app->username(), "");
        EXPECT_EQ(app->userMemberType(), "");
        EXPECT_FALSE(app->connectShortcut());
        EXPECT_FALSE(app->disconnectShortcut());
        EXPECT_FALSE(tokens_->loadAccessToken());
    }
    store_->setShortcutConnect("A");
    store_->setShortcutDisconnect("");
    store_->saveUser("amy01", "main");
    auto app = make();
    // Stored as "A", the key comes back in lower case.
    EXPECT_EQ(app->connectShortcut(), "a");
    EXPECT_FALSE(app->disconnectShortcut()); // an empty text is no key
    EXPECT_EQ(app->username(), "amy01");
    EXPECT_EQ(app->userMemberType(), ""); // the tab screens set it
    EXPECT_EQ(Tab::allCases(),
              (QList<Tab::Value>{Tab::Home, Tab::Vpn, Tab::Notice, Tab::Homepage, Tab::Setting}));
}

TEST_F(AppManagerTest, ShowPopupHidesKeepsThenShowsUnlessEmpty) {
    auto app = make();
    observe(*app);
    log_.clear();
    app->showPopup(PopupType::networkError());
    EXPECT_TRUE(app->isRootPopup());
    // Nothing was up before, so the flag changes once.
    EXPECT_EQ(log_, (Log{"isRootPopup"}));

    log_.clear();
    app->showPopup(PopupType::indicator()); // replaces the first: down, then up again
    EXPECT_EQ(app->rootPopup().kind(), PopupKind::Indicator);
    EXPECT_EQ(log_, (Log{"isRootPopup", "isRootPopup"}));
    EXPECT_TRUE(app->isRootPopup());

    log_.clear();
    app->showPopup(PopupType::empty());
    EXPECT_FALSE(app->isRootPopup());
    EXPECT_EQ(app->rootPopup().kind(), PopupKind::Empty);
    EXPECT_EQ(app->rootPopupModel()->kind(), PopupKind::Empty);
    // One change only: the old popup goes down and an empty one doesn't raise the flag again.
    EXPECT_EQ(log_, (Log{"isRootPopup"}));
}

TEST_F(AppManagerTest, AButtonHidesThePopupBeforeItsCallbackWhichMayRaiseTheNext) {
    auto app = make();
    // Starts as true, so the false expected below also proves that the callback ran.
    bool flagWhenCalled = true;
    app->showPopup(PopupType::resetFail([&] {
        flagWhenCalled = app->isRootPopup();
        app->showPopup(PopupType::resetComplete());
    }));
    // Were the popup hidden after the callback, the one raised inside it would be taken down too.
    app->rootPopupModel()->respond();
    EXPECT_FALSE(flagWhenCalled);
    EXPECT_TRUE(app->isRootPopup());
    EXPECT_EQ(app->rootPopup().kind(), PopupKind::ResetComplete);
}

TEST_F(AppManagerTest, LogoutRunsItsStepsInOrder) {
    // Both rounds share the fixture's store, keyring and navigation, so each sets up again
    // whatever logout clears.
    for (const bool saveID : {false, true}) {
        SCOPED_TRACE(saveID ? "saveID" : "no saveID");
        store_->setSaveID(saveID);
        store_->saveUser("amy01", "main");
        // The keyring item holds the token as base64 text, so the test puts it there in that form.
        keyring_.put("VORKA.token", crypto::base64Encode("refresh"));
        auto app = make();
        tokens_->saveAccessToken("access");
        app->setRoot(RootStatus::Navigation);
        // The tab, like the other values set here, differs from what logout leaves, because the
        // expected log needs a change to be announced for each field.
        app->selectTab(Tab::Vpn);
        app->setUsername("amy01");
        app->setUserMemberType("main");
        app->showPopup(PopupType::indicator());
        navigation_.push(Navigation::serviceDetail("line01"));
        observe(*app);
        // Drops what building the app and the setup logged, so that only logout's own steps
        // remain.
        log_.clear();
        keyring_.log.clear();

        signOut(*app);

        // What the screens show changes at once; the keyring and the store follow off the GUI thread.
        Log expected{"path",
                     "history",
                     "rootView",
                     "api.saveAccessToken(none)",
                     "api.saveRefreshToken(none)",
                     "currentTab",
                     "username",
                     "userMemberType",
                     "store.fetchSetting"};
        // With the ID kept, the member's row stays and the store is only read.
        if (!saveID) expected.push_back("store.deleteAll(User)");
        EXPECT_EQ(log_, expected);
        // A single delete is expected: the cleared refresh token that the API entry passes on
        // writes nothing to the keyring, since the token storage ignores an absent one.
        EXPECT_EQ(keyringWrites(), Log{"keyring.delete VORKA.token"});
        EXPECT_NE(store_->readOn, std::this_thread::get_id()) << "the store was read on the GUI thread";

        EXPECT_EQ(app->rootView(), RootStatus::Login);
        EXPECT_EQ(app->currentTab(), Tab::Home);
        EXPECT_TRUE(app->isRootPopup()); // logout leaves the popup alone
        EXPECT_FALSE(tokens_->loadAccessToken());
        EXPECT_FALSE(keyring_.text("VORKA.token"));
        EXPECT_EQ(store_->userID(), saveID ? std::optional<std::string>("amy01") : std::nullopt);
        EXPECT_TRUE(navigation_.path().isEmpty());
        EXPECT_TRUE(navigation_.history().isEmpty());
        // The navigation object lives on into the next round. Without this, its second observer
        // would add to the first and "path" and "history" would be logged twice.
        QObject::disconnect(&navigation_, nullptr, nullptr, nullptr);
    }
}

TEST_F(AppManagerTest, TheTabRootFollowsTheTabAndTheMemberAndIsAnnouncedWhenItChanges) {
    store_->saveUser("S1000001", "sub");
    auto app = make();
    int announced = 0;
    QObject::connect(app.get(), &AppManager::tabRootChanged, [&] { ++announced; });
    EXPECT_EQ(app->tabRoot(), Navigation::home());

    app->setUserMemberType("sub"); // the home tab shows home for every member
    EXPECT_EQ(announced, 0);
    // A "sub" member has no list on this tab: its root is the detail screen of the line named by
    // the username.
    app->selectTab(Tab::Vpn);
    EXPECT_EQ(app->tabRoot(), Navigation::serviceDetail("S1000001"));
    EXPECT_EQ(announced, 1);
    // The username is part of the detail screen, so a new one makes a different root.
    app->setUsername("S1000002");
    EXPECT_EQ(app->tabRoot(), Navigation::serviceDetail("S1000002"));
    EXPECT_EQ(announced, 2);
    app->setUserMemberType("main");
    EXPECT_EQ(app->tabRoot(), Navigation::serviceList());
    EXPECT_EQ(announced, 3);
    app->setUsername("amy01"); // the list is the same screen for every main member
    EXPECT_EQ(announced, 3);
    // Logout resets the tab before the username and the member type. The step to home is the one
    // change of root; the two later resets happen on the home tab, where they don't matter.
    signOut(*app);
    EXPECT_EQ(app->tabRoot(), Navigation::home());
    EXPECT_EQ(announced, 4);
}

TEST_F(AppManagerTest, LogoutWithoutASettingsRowRemovesTheMember) {
    // No setting is written in this test, and logout then acts as if the ID were not to be kept.
    store_->saveUser("amy01", "main");
    auto app = make();
    signOut(*app);
    EXPECT_FALSE(store_->userID());
}

TEST_F(AppManagerTest, TheTokenStorageKeepsTheRefreshTokenInTheKeyringAndTheAccessTokenInMemory) {
    auto app = make();
    keyring_.log.clear();
    tokens_->saveRefreshToken(std::nullopt); // ignored: the item stays as it is
    EXPECT_TRUE(keyring_.log.empty());

    // Set through the API entry, the token travels through the observed storage to the keyring,
    // and the API reads it back by the same way.
    api_.setRefreshToken(std::string("r1"));
    EXPECT_EQ(keyring_.text("VORKA.token"), crypto::base64Encode("r1"));
    EXPECT_EQ(api_.refreshToken(), "r1");
    api_.setAccessToken(std::string("a1"));
    EXPECT_EQ(tokens_->loadAccessToken(), "a1");

    // A refused write fails no caller: the item keeps what it had.
    keyring_.refuseWrites = true;
    EXPECT_NO_THROW(tokens_->saveRefreshToken(std::string("r2")));
    EXPECT_EQ(keyring_.text("VORKA.token"), crypto::base64Encode("r1"));
}

// Run under the ThreadSanitizer build: the API client's threads and the GUI thread share the token.
TEST_F(AppManagerTest, TheAccessTokenIsSharedSafelyBetweenThreads) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Four threads make 500 rounds each, 2000 writes in all, with a read after every
            // write.
            for (int i = 0; i < 500; ++i) {
                tokens_->saveAccessToken("token-" + std::to_string(t) + "-" + std::to_string(i));
                const auto read = tokens_->loadAccessToken();
                ASSERT_TRUE(read);
                // The value read may be another thread's, so only the common start of the text is
                // checked: a whole token has it, whoever wrote it.
                ASSERT_EQ(read->rfind("token-", 0), 0u);
            }
        });
    // Destroying a jthread joins it, so all writers have ended before the last read.
    threads.clear();
    EXPECT_TRUE(tokens_->loadAccessToken());
}
