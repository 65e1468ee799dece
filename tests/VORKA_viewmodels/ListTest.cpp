/*
 * Exercises the notice list, the single notice and the line list as view models, against a served
 * state and a clock that the tests move by hand. A test serves its state, signs in where lines are
 * asked for, builds the view model from deps() and starts a step, then advances the clock and
 * compares the requests recorded, the rows, the flags and the popups. Before advancing, a test
 * waits for the sleeps it expects, because an advance can end only waits that have already begun.
 * The served state, its failure rules and the current VPN are set before the request they are
 * meant to affect.
 */
#include "ScreenFixture.h"

#include "VORKA/utility/AppConstant.h"

#include "VORKA/viewmodels/NoticeDetailViewModel.h"
#include "VORKA/viewmodels/NoticeListViewModel.h"
#include "VORKA/viewmodels/VPNListViewModel.h"

#include <QSignalSpy>

namespace vorka::test {
namespace {

using app::PopupKind;
using Popups = std::vector<PopupKind::Value>;

// These paths serve twice: to aim a failure rule at one endpoint and to pick that endpoint's
// requests out of the record.
const std::string noticePath = "/api/v1/app/noti";
const std::string servicePath = "/api/v2/app/service";

class ListTest : public ScreenTest {
protected:
    // Runs a step whose reply waits for the 1 s floor; returns when `done` has been called.
    void finish(const std::function<void(app::ViewModel::Done)>& step) {
        // The callback writes to this local by reference, so a step passed to finish must not keep
        // `done` for use after the call returns.
        bool done = false;
        step([&] { done = true; });
        // Either outcome ends the wait: a step that sends nothing may call back without sleeping,
        // while one that sends is first seen as a waiting sleep.
        ASSERT_TRUE(waitFor([&] { return done || clock.waiting() > 0; }));
        // A step may sleep more than once, such as the floor followed by a retry's pause, so the
        // clock moves a second per turn until the callback comes.
        while (!done) {
            clock.advance(1s);
            ASSERT_TRUE(waitFor([&] { return done || clock.waiting() > 0; }));
        }
    }
    // Keeps the order of the lines, so comparing the result with a list of IDs checks the sorting
    // as well as the content.
    static std::vector<std::string> subIDs(const std::vector<api::ServiceModel>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            out.push_back(l.subID);
        return out;
    }
};

// ---- notices ----

TEST_F(ListTest, NoticePagesOfFifteenNewestFirstUntilTheLast) {
    // 20 notices at 15 a page make two pages: 15 rows, then 5.
    serve(serviceState(1, 20));
    app::NoticeListViewModel vm(deps());
    EXPECT_EQ(vm.viewStatus(), app::NoticeListViewModel::List);

    bool done = false;
    vm.refreshPage(true, [&] { done = true; });
    // Both flags must be up as soon as refreshPage returns, before the clock moves.
    EXPECT_TRUE(vm.isRefresh());
    EXPECT_TRUE(vm.isShowIndicator());
    ASSERT_TRUE(waitFor([&] { return clock.waiting() == 2; })); // the floor and the page's own second
    EXPECT_TRUE(vm.list().empty());
    vm.requestList(false, 15); // the last row came into view meanwhile: dropped
    // Both waits are for one second, so a single advance releases them together.
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(vm.isRefresh());
    EXPECT_FALSE(vm.isShowIndicator());

    auto sent = requestsTo(noticePath);
    ASSERT_EQ(sent.size(), 1u);
    // The pairs are compared as arrays, so the order of the parameters counts as well as their
    // values.
    EXPECT_EQ(sent[0]["query"], json::parse(R"([["sort","regDate,desc"],["size","15"],["page","1"]])"));
    EXPECT_EQ(vm.list().size(), 15u);
    // `page` is the next page to ask for, not the one just loaded: after page 1 it is 2, and after
    // page 2 it is 3, which is past totalPage and ends the paging.
    EXPECT_EQ(vm.pageData().page, 2);
    EXPECT_EQ(vm.pageData().totalPage, 2);
    EXPECT_EQ(vm.pageData().totalCount, 20);

    finish([&](auto d) { vm.requestList(false, 15, d); });
    EXPECT_EQ(vm.list().size(), 20u);
    finish([&](auto d) { vm.requestList(false, 15, d); }); // page 3 of 2: nothing is sent
    EXPECT_EQ(requestsTo(noticePath).size(), 2u);
    EXPECT_EQ(queryValue(requestsTo(noticePath)[1], "page"), "2");
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
}

// The full list's last row asks for the next page, which is inserted after the rows held.
TEST_F(ListTest, TheLastNoticeShownAsksForTheNextPage) {
    serve(serviceState(1, 20));
    app::NoticeListViewModel vm(deps());
    finish([&](auto d) { vm.refreshPage(false, d); });
    // The spies start after the first page has landed, so they count only what the next page does
    // to the rows.
    QSignalSpy reset(vm.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(vm.rows(), &QAbstractItemModel::rowsInserted);
    // The 15 rows held have indexes 0 to 14: row 13 is the last but one and must not ask, row 14
    // must.
    vm.rowShown(13);
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
    vm.rowShown(14);
    EXPECT_EQ(vm.status(), api::APIStatus::requesting);
    ASSERT_TRUE(sleepers(1));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return vm.status() == api::APIStatus::idle; }));
    EXPECT_EQ(queryValue(requestsTo(noticePath).back(), "page"), "2");
    EXPECT_EQ(vm.rows()->count(), 20);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_TRUE(reset.isEmpty());
}

// A failure gives the error view only while the list is empty. Once rows are held they stay on
// screen, and a reply with no notices gives the empty view instead.
TEST_F(ListTest, AFailedNoticePageShowsTheErrorViewOnlyWithoutRows) {
    serve(serviceState(1, 3));
    // With `times` at 1 the rule fails one request only, so the next refresh gets its answer from
    // the served state.
    service->addRule({{"path", noticePath}, {"times", 1}, {"status", 500}});
    app::NoticeListViewModel vm(deps());
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(vm.viewStatus(), app::NoticeListViewModel::Error);
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
    EXPECT_EQ(popups, Popups{PopupKind::NetworkError});

    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(vm.viewStatus(), app::NoticeListViewModel::List);
    service->addRule({{"path", noticePath}, {"times", 1}, {"status", 500}});
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(vm.viewStatus(), app::NoticeListViewModel::List); // the rows stay
    EXPECT_EQ(vm.list().size(), 3u);

    serve(serviceState(1, 0));
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(vm.viewStatus(), app::NoticeListViewModel::Empty);
    EXPECT_EQ(vm.pageData().totalPage, 0);
}

// A load must leave the status idle, or the next one would be dropped as a request made while
// another runs. Of the 12 notices served, the home screen takes 9.
TEST_F(ListTest, TheHomeScreensNoticesCanBeLoadedAgain) {
    serve(serviceState(1, 12));
    app::NoticeListViewModel vm(deps());
    finish([&](auto d) { vm.load(d); });
    EXPECT_EQ(vm.list().size(), 9u);
    EXPECT_FALSE(vm.isShowIndicator());
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
    finish([&](auto d) { vm.load(d); });
    EXPECT_EQ(requestsTo(noticePath).size(), 2u);
}

// The data and the flags part ways here: the notice is readable as soon as the reply lands, while
// the flags and the callback wait for the rest of the second.
TEST_F(ListTest, ANoticeLoadsUnderItsFlagsForAtLeastASecond) {
    serve(serviceState(1, 3));
    app::NoticeDetailViewModel vm(2, deps());
    bool done = false;
    vm.refreshPage(true, [&] { done = true; });
    EXPECT_TRUE(vm.isRefresh() && vm.isShowIndicator());
    ASSERT_TRUE(waitFor([&] { return vm.data().has_value(); })); // lands at once
    EXPECT_EQ(vm.data()->title, "notice 2");
    ASSERT_TRUE(sleepers(1));
    EXPECT_TRUE(vm.isShowIndicator());
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(vm.isRefresh() || vm.isShowIndicator());
    EXPECT_EQ(requestsTo("/api/v1/app/noti/2").size(), 1u);
}

TEST_F(ListTest, ANoticeRefreshWhileOneRunsSendsNothing) {
    serve(serviceState(1, 3));
    // The delayed reply keeps the first request open while the second refresh is asked for.
    service->addRule({{"path", "/api/v1/app/noti/1"}, {"times", 1}, {"delayMs", 300}});
    app::NoticeDetailViewModel vm(1, deps());
    bool first = false, second = false;
    vm.refreshPage(true, [&] { first = true; });
    vm.refreshPage(true, [&] { second = true; });
    // The refresh that sends nothing still waits out its own second and still calls back, hence
    // two sleepers for one request.
    ASSERT_TRUE(sleepers(2));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_EQ(requestsTo("/api/v1/app/noti/1").size(), 1u);
    EXPECT_EQ(vm.data()->title, "notice 1");
}

// The first request meets the rule's 500, and with the tunnel stopped the view model asks again
// after a pause. The rule is used up by then, so the second request brings the notice and no
// network error popup is left.
TEST_F(ListTest, AFailedNoticeOverADownedTunnelIsAskedForOnceMore) {
    serve(serviceState(1, 3));
    adoptTunnel(tunnel::OpenVPNMessageResponse::stop());
    service->addRule({{"path", "/api/v1/app/noti/3"}, {"times", 1}, {"status", 500}});
    app::NoticeDetailViewModel vm(3, deps());
    finish([&](auto d) { vm.refreshPage(true, d); }); // the floor, then the 0.3 s pause
    EXPECT_EQ(requestsTo("/api/v1/app/noti/3").size(), 2u);
    EXPECT_EQ(popups, (Popups{PopupKind::Disconnect, PopupKind::Empty}));
    EXPECT_EQ(vm.data()->title, "notice 3");
    EXPECT_FALSE(vm.isRefresh() || vm.isShowIndicator());
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
}

// ---- lines ----

TEST_F(ListTest, LinesArePagedByTenAndSorted) {
    serve(serviceState(25, 0));
    signIn();
    vpn->setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, "S0000003", {}});
    vpnStatus.report(vpncontrol::VPNStatus::disconnected);
    app::VPNListViewModel vm(deps());
    finish([&](auto d) { vm.refreshPage(true, d); });

    EXPECT_EQ(subIDs(vm.currentService()), std::vector<std::string>{"S0000003"});
    EXPECT_EQ(vm.currentService()[0].publicIP, ""); // not connected: no address shown
    EXPECT_EQ(vm.enableService().size(), 7u);
    EXPECT_EQ(subIDs(vm.disableService()), (std::vector<std::string>{"S0000005", "S0000010"}));
    EXPECT_EQ(vm.pageData().page, 2);
    EXPECT_EQ(vm.pageData().totalPage, 3);

    // On a later page the current line is no more among the open ones: the stored line stands in.
    store->saveService(vm.currentService()[0]);
    finish([&](auto d) { vm.requestList(false, 10, d); });
    EXPECT_EQ(subIDs(vm.currentService()), std::vector<std::string>{"S0000003"});
    EXPECT_EQ(vm.enableService().size(), 15u);
    finish([&](auto d) { vm.requestList(false, 10, d); });
    finish([&](auto d) { vm.requestList(false, 10, d); }); // page 4 of 3
    const auto sent = requestsTo(servicePath);
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queryValue(sent[i], "page"), std::to_string(i + 1));
        EXPECT_EQ(queryValue(sent[i], "size"), "10");
        EXPECT_EQ(queryValue(sent[i], "connectType"), "(absent)");
    }
    // All 25 lines are loaded now; the current one is held apart from both lists, which leaves 24.
    EXPECT_EQ(vm.enableService().size() + vm.disableService().size(), 24u);
    EXPECT_EQ(vm.viewStatus(), app::VPNListViewModel::List);
}

// The last row shown asks for the next page, whose lines are inserted; a refresh keeps the first
// page's rows and removes the later ones.
// The line in use alone asks for nothing.
TEST_F(ListTest, TheLastLineShownAsksForTheNextPage) {
    serve(serviceState(25, 0));
    signIn();
    app::VPNListViewModel vm(deps());
    finish([&](auto d) { vm.refreshPage(false, d); });
    QSignalSpy reset(vm.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(vm.rows(), &QAbstractItemModel::rowsInserted);
    // No current VPN is set, so the rows are the 8 open lines followed by the 2 ended ones.
    ASSERT_EQ(vm.rows()->count(), 10);
    vm.rowShown(8);
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
    vm.rowShown(9);
    ASSERT_TRUE(sleepers(1));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return vm.status() == api::APIStatus::idle; }));
    EXPECT_EQ(queryValue(requestsTo(servicePath).back(), "page"), "2");
    EXPECT_EQ(vm.rows()->count(), 20);
    EXPECT_EQ(inserted.size(), 2); // open lines before the ended ones, ended ones at the end
    EXPECT_TRUE(reset.isEmpty());
    QSignalSpy removed(vm.rows(), &QAbstractItemModel::rowsRemoved);
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_TRUE(reset.isEmpty()); // the first page's rows stay; the later ones go
    EXPECT_FALSE(removed.isEmpty());
    EXPECT_EQ(vm.rows()->count(), 10);

    serve(serviceState(1, 0));
    signIn();
    vpn->setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, "S0000001", {}});
    app::VPNListViewModel alone(deps());
    finish([&](auto d) { alone.refreshPage(false, d); });
    ASSERT_EQ(alone.rows()->count(), 1);
    EXPECT_EQ(alone.rows()->kind(0), app::ServiceListModel::Current);
    alone.rowShown(0);
    EXPECT_EQ(alone.status(), api::APIStatus::idle);
    // The count is 1 although the first list sent three requests to this path: the record starts
    // over with the second setup.
    EXPECT_EQ(requestsTo(servicePath).size(), 1u);
}

TEST_F(ListTest, OneLineRequestAtATimeAndAReloadTwoSecondsAfterAReset) {
    serve(serviceState(3, 0));
    signIn();
    app::VPNListViewModel vm(deps());
    bool done = false;
    vm.refreshPage(false, [&] { done = true; });
    ASSERT_TRUE(sleepers(1));
    // Both calls come while the first reply is held for its floor, so neither may send; the single
    // request counted below proves it.
    vm.requestList(false, 10);
    vm.refreshPage(false);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(requestsTo(servicePath).size(), 1u);

    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "listReset" : "listRefresh");
        const auto before = requestsTo(servicePath).size();
        reset ? notices.listReset() : notices.listRefresh();
        ASSERT_TRUE(sleepers(1));
        // The newest sleep is the delay before the reload, and no request may go out until it has
        // passed.
        EXPECT_EQ(clock.sleeps().back(), 2s);
        EXPECT_EQ(requestsTo(servicePath).size(), before);
        clock.advance(2s);
        ASSERT_TRUE(waitFor([&] { return vm.isShowIndicator(); })); // the reload shows its indicator
        ASSERT_TRUE(waitFor([&] { return requestsTo(servicePath).size() == before + 1; }));
        EXPECT_EQ(queryValue(requestsTo(servicePath).back(), "page"), "1");
        // One wait holds the indicator's least time: the reply's.
        ASSERT_TRUE(sleepers(1));
        EXPECT_EQ(clock.waiting(), 1);
        clock.advance(1s);
        ASSERT_TRUE(waitFor([&] { return !vm.isShowIndicator() && !vm.isRefresh(); }));
    }
}

// Two resets 0.5 s apart: each reloads 2 s after it; the second comes while the first still holds its reply
// for the 1 s floor, so it sends nothing, and the indicator and the refresh flag end down with one request.
TEST_F(ListTest, TwoResetsWithinTwoSecondsSendOneRequest) {
    serve(serviceState(3, 0));
    signIn();
    app::VPNListViewModel vm(deps());
    // Timed from the first reset: the reloads are due at 2 s and 2.5 s. The first sends its
    // request at 2 s and lands at 3 s; the second finds it running at 2.5 s, sends nothing and
    // ends its own floor at 3.5 s. The advances below stop at each of these moments.
    notices.listReset();
    ASSERT_TRUE(sleepers(1));
    clock.advance(500ms);
    notices.listReset();
    ASSERT_TRUE(sleepers(2));
    clock.advance(1500ms); // the first reload
    ASSERT_TRUE(waitFor([&] { return requestsTo(servicePath).size() == 1; }));
    ASSERT_TRUE(sleepers(2)); // the second reload's last 0.5 s, the first reply's floor
    EXPECT_TRUE(vm.isShowIndicator());
    clock.advance(500ms); // the second reload, while the first is held
    ASSERT_TRUE(sleepers(2));
    EXPECT_EQ(requestsTo(servicePath).size(), 1u);
    clock.advance(500ms); // the first reply lands
    // Waiting for the rows makes sure the first reply has been handled before the clock moves on
    // to the end of the second floor.
    ASSERT_TRUE(waitFor([&] { return vm.rows()->count() == 3; }));
    clock.advance(500ms); // the second's floor
    ASSERT_TRUE(waitFor([&] { return clock.waiting() == 0 && !vm.isShowIndicator() && !vm.isRefresh(); }));
    EXPECT_EQ(requestsTo(servicePath).size(), 1u);
    EXPECT_EQ(queryValue(requestsTo(servicePath).front(), "page"), "1");
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
}

TEST_F(ListTest, ARefusedTokenSignsOutAndAFailureKeepsTheLines) {
    serve(serviceState(3, 0));
    signIn();
    // The root starts on another screen, so that the change to Login can be seen. Here `app` is
    // the fixture's member; before `::` the same name still means the namespace, since only
    // namespaces and types are looked up there.
    app->setRoot(app::RootStatus::Navigation);
    app::VPNListViewModel vm(deps());
    finish([&](auto d) { vm.refreshPage(false, d); });
    ASSERT_EQ(vm.enableService().size(), 3u);

    service->addRule({{"path", servicePath}, {"times", 1}, {"status", 500}});
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(vm.enableService().size(), 3u);
    EXPECT_EQ(vm.viewStatus(), app::VPNListViewModel::List);
    EXPECT_EQ(popups, Popups{PopupKind::NetworkError});

    // Without `times` the rule stays in force for every later request to this path. A 401 changes
    // the root view, unlike the 500 above, but it too leaves the lines held in place.
    service->addRule({{"path", servicePath}, {"status", 401}});
    finish([&](auto d) { vm.refreshPage(false, d); });
    EXPECT_EQ(app->rootView(), app::RootStatus::Login);
    EXPECT_EQ(vm.enableService().size(), 3u);
    EXPECT_EQ(vm.status(), api::APIStatus::idle);
}

// The home screen loads its list each time it is shown: every load asks for the first page and
// replaces the lines.
TEST_F(ListTest, ASecondLoadAsksForTheFirstPageAgainAndReplacesTheLines) {
    serve(serviceState(12, 0));
    signIn();
    app::VPNListViewModel vm(deps());
    finish([&](auto d) { vm.load(d); });
    const auto first = subIDs(vm.enableService());
    finish([&](auto d) { vm.load(d); });
    const auto sent = requestsTo(servicePath);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_EQ(queryValue(request, "page"), "1");
        EXPECT_EQ(queryValue(request, "size"), "4");
    }
    EXPECT_EQ(subIDs(vm.enableService()), first);
    EXPECT_EQ(vm.enableService().size() + vm.disableService().size(), 4u);
}

// Which line is the current one: an ended line never is (the stored line stands in, or none), and
// only a disconnected tunnel hides the current line's address.
TEST_F(ListTest, TheCurrentLineIsAnOpenLineOfTheVPNOrTheStoredOne) {
    serve(serviceState(6, 0));
    signIn();
    struct Case {
        const char* name;
        const char* current;
        vpncontrol::VPNStatus status;
        bool stored;
        std::vector<std::string> expected;
        std::string address;
    };
    const Case cases[] = {
        {"ended, nothing stored", "S0000005", vpncontrol::VPNStatus::connected, false, {}, ""},
        {"ended, a line stored",
         "S0000005",
         vpncontrol::VPNStatus::connected,
         true,
         {"S0000002"},
         "203.0.113.2"},
        {"open, disconnected", "S0000003", vpncontrol::VPNStatus::disconnected, false, {"S0000003"}, ""},
        {"open, connecting",
         "S0000003",
         vpncontrol::VPNStatus::connecting,
         false,
         {"S0000003"},
         "203.0.113.3"},
        {"open, connected", "S0000003", vpncontrol::VPNStatus::connected, false, {"S0000003"}, "203.0.113.3"},
        {"open, invalid", "S0000003", vpncontrol::VPNStatus::invalid, false, {"S0000003"}, "203.0.113.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty store, so a line saved for one case cannot stand in as
        // the current line of another.
        store->deleteAll(app::CoreDataManager::Entity::service);
        if (c.stored)
            store->saveService(api::ServiceModel(2, "S0000002", "static", "203.0.113.2", "2027-01-01",
                                                 "normal", api::ServiceConnectType::disconnected, false, "",
                                                 false));
        vpn->setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, c.current, {}});
        vpnStatus.report(c.status);
        app::VPNListViewModel vm(deps());
        finish([&](auto d) { vm.refreshPage(false, d); });
        EXPECT_EQ(subIDs(vm.currentService()), c.expected);
        // The first case expects no current line at all, and then there is no element 0 to read.
        if (!c.expected.empty()) {
            EXPECT_EQ(vm.currentService()[0].publicIP, c.address);
        }
        // An ended current line stays with the ended ones; an open one leaves the open ones.
        EXPECT_EQ(subIDs(vm.disableService()), std::vector<std::string>{"S0000005"});
        const auto open = subIDs(vm.enableService());
        EXPECT_EQ(std::count(open.begin(), open.end(), std::string(c.current)), 0);
        EXPECT_EQ(open.size(), std::string(c.current) == "S0000005" ? 5u : 4u);
    }
}

// An empty reply and a failed one both leave no rows, and the view status tells them apart: the
// failure turns the empty view into the error view.
TEST_F(ListTest, WithoutLinesTheEmptyOrTheErrorView) {
    serve(serviceState(0, 0));
    signIn();
    app::VPNListViewModel vm(deps());
    finish([&](auto d) { vm.load(d); });
    EXPECT_EQ(vm.viewStatus(), app::VPNListViewModel::Empty);
    EXPECT_EQ(queryValue(requestsTo(servicePath)[0], "size"), "4");
    EXPECT_EQ(vm.status(), api::APIStatus::idle); // the home screen can reload

    service->addRule({{"path", servicePath}, {"times", 1}, {"status", 500}});
    finish([&](auto d) { vm.refreshPage(true, d); });
    EXPECT_EQ(vm.viewStatus(), app::VPNListViewModel::Error);
}

} // namespace
} // namespace vorka::test
