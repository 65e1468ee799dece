/*
 * Checks what a view model does after a request fails on the network, depending on the state of
 * the VPN. Unless the tunnel reports itself down, the user just sees the network error; a downed
 * tunnel is stopped, a pause on the fixture's clock follows, and the request is repeated. Popups,
 * callbacks and the VPN journal are the evidence, and callbacks arrive asynchronously, so tests
 * wait before they compare.
 */
#include "ScreenFixture.h"

namespace vorka::test {
namespace {

using app::PopupKind;
using tunnel::OpenVPNMessageResponse;
using Popups = std::vector<PopupKind::Value>;

class NetworkFailureTest : public ScreenTest {
protected:
    // The callbacks write here by reference, so a Run has to outlive the handling it is passed to.
    struct Run {
        bool retried = false;
        bool done = false;
    };
    // The retry callback stands in for the failed request and reports back at once through the
    // Done it receives. Without a retry, only the second callback runs.
    void handle(app::ViewModel& vm, Run& run) {
        vm.handleNetworkError(
            [&run](app::ViewModel::Done retried) {
                run.retried = true;
                retried();
            },
            [&run] { run.done = true; });
    }
};

TEST_F(NetworkFailureTest, UnlessTheTunnelIsDownOnlyTheNetworkErrorPopup) {
    const struct {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"no VPN", [] {}},
        {"IKEv2",
         [this] {
             vpn->setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::ikev2, "S0000001", {}});
         }},
        {"provider idle", [this] { adoptTunnel(OpenVPNMessageResponse::idle()); }},
        {"provider reasserting", [this] { adoptTunnel(OpenVPNMessageResponse::reassarting(1)); }},
        {"provider silent", [this] { adoptTunnel(std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set-up comes before the clearing, so popups it may cause are not counted against the
        // handling.
        c.setUp();
        popups.clear();
        app::ViewModel vm(deps());
        Run run;
        handle(vm, run);
        // Callback and popup are both awaited, so the check does not depend on which comes first.
        ASSERT_TRUE(waitFor([&] { return run.done && !popups.empty(); }));
        EXPECT_EQ(popups, Popups{PopupKind::NetworkError});
        EXPECT_FALSE(run.retried);
        // Asking for the status is the only message allowed; a stop entry would fail the
        // comparison. An empty journal passes as well.
        for (const auto& entry : vpnJournal())
            EXPECT_EQ(entry, "openVPN.message status"); // left running
    }
}

TEST_F(NetworkFailureTest, ADownedTunnelIsStoppedAndTheRequestRepeatedAfterAPause) {
    for (auto reply : {OpenVPNMessageResponse::stop(), OpenVPNMessageResponse::disconnected()}) {
        adoptTunnel(reply);
        popups.clear();
        app::ViewModel vm(deps());
        Run run;
        handle(vm, run);

        ASSERT_TRUE(sleepers(1)); // the pause after the stop
        EXPECT_EQ(popups, Popups{PopupKind::Disconnect});
        EXPECT_FALSE(vpn->current());
        EXPECT_FALSE(run.retried);
        // The pause is pinned from both sides: after 299 ms the sleeper is still there, and one
        // more millisecond completes the 300 and lets the retry run.
        clock.advance(299ms);
        EXPECT_EQ(clock.waiting(), 1);

        clock.advance(1ms);
        ASSERT_TRUE(waitFor([&] { return run.done && popups.size() == 2; }));
        EXPECT_TRUE(run.retried);
        EXPECT_EQ(popups, (Popups{PopupKind::Disconnect, PopupKind::Empty}));
        EXPECT_EQ(clock.sleeps().back(), 300ms);
    }
}

// The screen goes during the pause: the stop and the pause run out, nothing of the screen runs,
// and the button-less popup goes, or the window would take no input any more.
TEST_F(NetworkFailureTest, AScreenThatGoesTakesItsHandlingWithItButNotThePopup) {
    adoptTunnel(OpenVPNMessageResponse::stop());
    // Declared outside the block so that a callback arriving after the view model is gone would
    // still write to a live object and be noticed.
    Run run;
    {
        app::ViewModel vm(deps());
        handle(vm, run);
        ASSERT_TRUE(sleepers(1));
        EXPECT_EQ(popups, Popups{PopupKind::Disconnect});
    }
    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return popups.size() == 2; })) << popups.size();
    EXPECT_EQ(popups, (Popups{PopupKind::Disconnect, PopupKind::Empty}));
    EXPECT_FALSE(vpn->current());
    // Background work is finished first, then whatever it posted to this thread is delivered.
    // Without both steps the flags could be false merely because a callback was still on its way.
    runner->waitIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(run.retried);
    EXPECT_FALSE(run.done);
}

TEST(FailureKindTest, SortsTheErrorsOfARequest) {
    using app::FailureKind;
    // The generic parameter keeps each error's concrete type, which make_exception_ptr needs to
    // store the exception unsliced.
    auto kind = [](auto error) { return app::failureKind(std::make_exception_ptr(error)); };
    EXPECT_EQ(kind(api::APIClientError::unauthorized()), FailureKind::unauthorized);
    EXPECT_EQ(kind(api::APIClientError::httpErrorResponse(500)), FailureKind::network);
    EXPECT_EQ(kind(api::TransportError(api::TransportError::Code::cannotConnect, "refused")),
              FailureKind::network);
    EXPECT_EQ(kind(api::TransportError(api::TransportError::Code::timedOut, "slow")), FailureKind::network);
    // The code decides, not the type: a cancelled TransportError is no network failure, though the
    // two above are.
    EXPECT_EQ(kind(api::TransportError(api::TransportError::Code::cancelled, "stop")), FailureKind::other);
    EXPECT_EQ(kind(Cancelled()), FailureKind::other);
    EXPECT_EQ(kind(std::runtime_error("else")), FailureKind::other);
}

} // namespace
} // namespace vorka::test
