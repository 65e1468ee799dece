/*
 * Tests the splash screen's start: the update check, the automatic sign-in check and the choice
 * among the Update, Navigation and Login routes. Each test scripts the service's version reply,
 * stored setting and token, then drives the view model on a hand-moved clock, so the 1.5 s splash
 * wait takes no real time. A local HTTPS server plays the update feed. Two stores derived from the
 * real one make the setting's read fail or hang, which shows how the decision copes with a failing
 * or slow check. Loops share one fixture, so each pass must set root, popups and stored state
 * again.
 */
#include "ScreenFixture.h"

#include "VORKA/viewmodels/SplashViewModel.h"
#include "tests/support/HttpsTestServer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorka::test {
namespace {

using app::PopupKind;
using app::RootStatus;
using Route = app::SplashViewModel::Route;

const std::string versionPath = "/api/v1/config/version/mac";

// A one-item feed in which the version also ends up in the download link, so a test can tell from
// the opened link which feed was read: "1.1.0" gives a link ending in vorka-1.1.0.deb.
std::string feedWith(const std::string& version) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="urn:x-vorka-update"><channel><title>VORKA</title><item><title>VORKA )" +
           version + "</title><u:shortVersionString>" + version +
           "</u:shortVersionString><description>new</description><link>https://127.0.0.1/download/vorka-" +
           version + ".deb</link></item></channel></rss>";
}

class SplashTest : public ScreenTest {
protected:
    SplashTest() {
        feeds.setHandler([](const RecordedRequest& request) {
            // The status stays 200 for the broken feed as well, so that case fails on the content
            // and not on the request. Any path without its own branch, such as /broken.xml, gets
            // the cut-off document.
            ScriptedReply reply{200, {{"Content-Type", "application/rss+xml"}}, "", {}};
            if (request.path == "/newer.xml")
                reply.body = feedWith("1.1.0");
            else if (request.path == "/same.xml")
                reply.body = feedWith("1.0.0");
            else if (request.path == "/older.xml")
                reply.body = feedWith("0.9.0");
            else
                reply.body = "<rss><channel><item>";
            return reply;
        });
    }

    // The session gets the test server's own CA file, as its certificate has to verify. The
    // running version is fixed at 1.0.0, the number the offered and feed versions in the tests are
    // chosen around.
    std::shared_ptr<app::UpdateManager> updater() {
        api::CurlSession::Options options;
        options.caFile = feeds.caFile();
        options.maxResponseBytes = app::UpdateManager::maxFeedBytes;
        return std::make_shared<app::UpdateManager>(
            app::UpdateManager::Dependencies{std::make_shared<api::CurlSession>(options), "1.0.0", &logger});
    }
    // The next version reply names this version (and feed).
    void offer(const std::string& version, const std::string& feed = "") {
        json data{{"platform", "mac"}, {"version", version}, {"fileName", "vorka.deb"}};
        // Without a feed the reply has no filePath key at all, rather than an empty one.
        if (!feed.empty()) data["filePath"] = feeds.baseURL() + feed;
        service->addRule({{"path", versionPath}, {"times", 1}, {"body", {{"status", true}, {"data", data}}}});
    }
    // Both values are deleted before they are set, so nullopt means no row or no token even after
    // an earlier pass stored one. An empty string is still stored, which keeps "empty token" and
    // "no token" two separate cases.
    void remember(std::optional<bool> autoLogin, std::optional<std::string> token) {
        store->deleteAll(app::CoreDataManager::Entity::setting);
        if (autoLogin) store->setAutoLogin(*autoLogin);
        keychain->deleteToken();
        if (token) keychain->setToken(*token);
    }
    // Starts the splash and lets the 1.5 s pass once the checks are in.
    void startAndWait(app::SplashViewModel& vm) {
        vm.start();
        // The clock may move only once the splash sleeps on it; moved earlier, the time would
        // count as spent on the checks and shorten the sleep.
        ASSERT_TRUE(sleepers(1));
        EXPECT_FALSE(vm.route());
        EXPECT_EQ(app->rootView(), RootStatus::Splash);
        // 1499 ms must leave the sleeper waiting and 1 ms more must release it, which pins the
        // wait to 1500 ms from both sides.
        clock.advance(1499ms);
        EXPECT_EQ(clock.waiting(), 1);
        clock.advance(1ms);
        ASSERT_TRUE(waitFor([&] { return vm.route().has_value(); }));
        EXPECT_EQ(clock.sleeps().back(), 1500ms);
    }

    HttpsTestServer feeds;
};

TEST_F(SplashTest, UpdateBeforeAutomaticSignInBeforeTheSignInScreen) {
    const struct {
        const char* name;
        std::optional<bool> autoLogin;
        std::optional<std::string> token;
        std::optional<std::string> serverVersion; // none: the request fails
        Route route;
        RootStatus::Value root;
    } cases[] = {
        {"signed in, no update", true, "RT-1", "1.0.0", Route::navigation, RootStatus::Navigation},
        {"signed in, older server", true, "RT-1", "0.9", Route::navigation, RootStatus::Navigation},
        {"automatic sign-in off", false, "RT-1", "1.0.0", Route::login, RootStatus::Login},
        {"no stored token", true, std::nullopt, "1.0.0", Route::login, RootStatus::Login},
        {"empty stored token", true, "", "1.0.0", Route::login, RootStatus::Login},
        {"no settings", std::nullopt, "RT-1", "1.0.0", Route::login, RootStatus::Login},
        {"newer version wins", true, "RT-1", "1.0.1", Route::update, RootStatus::Splash},
        {"version request fails", true, "RT-1", std::nullopt, Route::navigation, RootStatus::Navigation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remember(c.autoLogin, c.token);
        if (c.serverVersion)
            offer(*c.serverVersion);
        else
            service->addRule({{"path", versionPath}, {"times", 1}, {"status", 500}});
        // The previous pass ended on another screen or with a popup recorded; both would spoil
        // this pass's checks.
        app->setRoot(RootStatus::Splash);
        popups.clear();

        app::SplashViewModel vm(deps(), updater());
        startAndWait(vm);
        EXPECT_EQ(*vm.route(), c.route);
        // The update row expects the root still at Splash: the route is chosen, but the screen
        // changes only after the popup's button.
        EXPECT_EQ(app->rootView(), c.root);
        EXPECT_EQ(popups, c.route == Route::update ? std::vector{PopupKind::Update}
                                                   : std::vector<PopupKind::Value>{});
        // The reply is kept even when its version is not newer, so only the row answered with 500
        // has no info.
        EXPECT_EQ(vm.updateInfo().has_value(), c.serverVersion.has_value());
    }
}

// A store whose first reads fail: the first decision fails, later ones see the row.
class FailingStore final : public app::CoreDataManager {
public:
    using CoreDataManager::CoreDataManager;
    // Each failing read uses up one failure. With failures = 1 the first decision throws and the
    // second reads the row; with 2 both throw.
    std::optional<app::Setting> fetchSetting() const override {
        if (failures > 0) {
            --failures;
            throw std::runtime_error("store gone");
        }
        return CoreDataManager::fetchSetting();
    }
    mutable std::atomic<int> failures{0};
};

// A start whose checks fail: the tunnel left running is stopped and forgotten under the
// indicator, then the decision is made once more; a second failure leaves the splash up.
TEST_F(SplashTest, AFailedStartStopsTheVPNForgetsItAndDecidesAgainOnce) {
    for (int failures : {1, 2}) {
        SCOPED_TRACE(failures);
        FailingStore failing(temp.path() / ("failing-" + std::to_string(failures) + ".sqlite"), logger);
        failing.setAutoLogin(true);
        keychain->setToken("RT-1");
        // Set after the row is written, so the setup itself runs with no failure pending.
        failing.failures = failures;
        adoptTunnel(tunnel::OpenVPNMessageResponse::idle());
        ASSERT_TRUE(vpn->current());
        app->setRoot(RootStatus::Splash);
        popups.clear();
        auto d = deps();
        d.store = &failing;
        app::SplashViewModel vm(d, updater());
        bool done = false;
        vm.start([&] { done = true; });
        // Time moves in 100 ms steps, and only while something sleeps, so the test need not know
        // how many waits the failed start goes through.
        ASSERT_TRUE(waitFor([&] {
            if (clock.waiting() > 0) clock.advance(100ms);
            return done;
        }));
        EXPECT_FALSE(vpn->current());
        EXPECT_FALSE(vpnJournal().empty()) << "the tunnel was stopped";
        if (failures == 1) {
            EXPECT_EQ(popups, (std::vector<PopupKind::Value>{PopupKind::Indicator, PopupKind::Empty}));
            EXPECT_EQ(vm.route(), Route::navigation);
            EXPECT_EQ(app->rootView(), RootStatus::Navigation);
        } else {
            // The same two popups as after one failure: the second failure starts no further round
            // of stopping.
            EXPECT_EQ(popups, (std::vector<PopupKind::Value>{PopupKind::Indicator, PopupKind::Empty}));
            EXPECT_FALSE(vm.route());
            EXPECT_EQ(app->rootView(), RootStatus::Splash);
        }
    }
}

// A store that holds its reads until let go, and tells on which thread it was read.
class SlowStore final : public app::CoreDataManager {
public:
    using CoreDataManager::CoreDataManager;
    // The wait gives up the mutex, so isReading() and release() can get in while the read hangs.
    // The flag stays set after release(), so later reads pass straight through.
    std::optional<app::Setting> fetchSetting() const override {
        std::unique_lock lock(mutex);
        readOn = std::this_thread::get_id();
        reading = true;
        changed.wait(lock, [this] { return released; });
        lock.unlock();
        return CoreDataManager::fetchSetting();
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool isReading() const {
        std::lock_guard lock(mutex);
        return reading;
    }
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::thread::id readOn;
    mutable bool reading = false;
    bool released = false;
};

// The sign-in check reads the store and the keyring off the GUI thread: while they take their time
// the GUI thread goes on with its events, the version request is made, and the decision follows
// the slow answer.
TEST_F(SplashTest, ASlowSignInCheckLeavesTheGUIThreadFree) {
    SlowStore slow(temp.path() / "slow.sqlite", logger);
    slow.setAutoLogin(true);
    keychain->setToken("RT-1");
    offer("1.0.0");
    auto d = deps();
    d.store = &slow;
    app::SplashViewModel vm(d, updater());
    // Declared after the view model and so destroyed before it, also when a failed ASSERT leaves
    // the test early. Otherwise the view model would wait for a read nobody lets go.
    struct Release {
        SlowStore& store;
        ~Release() { store.release(); } // before the view model waits for its checks
    } releaseOnExit{slow};
    vm.start();
    ASSERT_TRUE(waitFor([&] { return slow.isReading(); }));
    bool eventRan = false;
    QMetaObject::invokeMethod(
        &vm, [&] { eventRan = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitFor([&] { return eventRan && requestsTo(versionPath).size() == 1; }));
    EXPECT_NE(slow.readOn, std::this_thread::get_id());
    // 2 s is more than the 1.5 s wait, so only the held read can still keep the route open.
    clock.advance(2s);
    EXPECT_FALSE(vm.route()) << "decided before the sign-in check answered";
    slow.release();
    ASSERT_TRUE(waitFor([&] { return vm.route().has_value(); }));
    EXPECT_EQ(*vm.route(), Route::navigation);
}

TEST_F(SplashTest, AVersionReplySlowerThanTheWaitDecidesWhenItArrives) {
    remember(true, "RT-1");
    service->addRule({{"path", versionPath}, {"times", 1}, {"delayMs", 1000}});
    app::SplashViewModel vm(deps(), updater());
    vm.start();
    // The request must have arrived before the clock moves, so that the 2.5 s count as time spent
    // waiting for the reply.
    ASSERT_TRUE(waitFor([&] { return requestsTo(versionPath).size() == 1; }));
    clock.advance(2500ms); // while the reply is on its way
    ASSERT_TRUE(waitFor([&] { return vm.route().has_value(); }));
    EXPECT_EQ(*vm.route(), Route::navigation);
    // The splash wait counts from the start: with 2500 ms gone of the 1500 wanted, nothing is left
    // to sleep.
    EXPECT_TRUE(clock.sleeps().empty());
}

// The service offers 1.1.0 in every case, so the popup always appears; the feed alone decides
// whether a link opens. Feeds with 1.0.0, 0.9.0 or broken content open nothing, yet the start
// still goes on to the next screen.
TEST_F(SplashTest, ConfirmingTheUpdateReadsTheFeedAndEndsOnTheNextScreen) {
    const struct {
        const char* feed;
        bool opens;
    } cases[] = {{"/newer.xml", true}, {"/same.xml", false}, {"/older.xml", false}, {"/broken.xml", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        // With automatic sign-in off and no token, the next screen is Login in each case.
        remember(false, std::nullopt);
        adoptTunnel(tunnel::OpenVPNMessageResponse::idle());
        offer("1.1.0", c.feed);
        app->setRoot(RootStatus::Splash);
        opened.clear();

        app::SplashViewModel vm(deps(), updater());
        startAndWait(vm);
        ASSERT_EQ(app->rootPopup().kind(), PopupKind::Update);
        // Drops the Update popup from the record, so the later check sees only what the
        // confirmation shows.
        popups.clear();
        app->rootPopup().buttonStyle().callback(); // the popup's button

        ASSERT_TRUE(waitFor([&] { return app->rootView() == RootStatus::Login; }));
        EXPECT_EQ(popups, (std::vector{PopupKind::Indicator, PopupKind::Empty}));
        EXPECT_FALSE(app->isRootPopup());
        EXPECT_FALSE(vpn->current()); // the VPN was stopped first
        if (c.opens)
            EXPECT_EQ(opened, std::vector<std::string>{"https://127.0.0.1/download/vorka-1.1.0.deb"});
        else
            EXPECT_TRUE(opened.empty());
    }
}

// The view model is never started, so it holds no version info. The completion must still be
// called, and before confirmUpdate returns, as the test checks it without waiting.
TEST_F(SplashTest, ConfirmingWithoutAVersionReplyDoesNothing) {
    app::SplashViewModel vm(deps(), updater());
    bool done = false;
    vm.confirmUpdate([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(app->rootView(), RootStatus::Splash);
}

} // namespace
} // namespace vorka::test
