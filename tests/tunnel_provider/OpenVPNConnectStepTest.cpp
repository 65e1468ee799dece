/*
 * Checks the connect state machine in two ways: one transition at a time from a prepared snapshot,
 * then as a run from start to the reset after repeated connect failures. Both mostly compare
 * snapshots as text, so a mismatch shows all the fields together.
 */
#include "tunnel/provider/OpenVPNConnectStep.h"

#include <gtest/gtest.h>

using namespace vorka::tunnel;
using S = OpenVPNConnectState;
using F = OpenVPNConnectFailState;
using Snap = OpenVPNConnectStep::Snapshot;

namespace {
// Joins the fields in a fixed order; a prepared row with two connect attempts ends in 'E1
// refused'/7/2/3.
std::string text(const Snap& s) {
    return std::string(vorka::api::rawValue(s.current)) + "/" + std::string(vorka::api::rawValue(s.failur)) +
           "/'" + s.failurMessage + "'/" + std::to_string(s.countFailur) + "/" +
           std::to_string(s.countConnect) + "/" + std::to_string(s.countReset);
}
} // namespace

TEST(OpenVPNConnectStep, NextFollowsTheTransitionTable) {
    // Every row starts from a step with a message, a failure count and counters set, so that the
    // row shows which fields a transition writes and which it keeps.
    auto from = [](S current, std::int64_t countConnect = 2) {
        return Snap{current, F::failInfo, "E1 refused", 7, countConnect, 3};
    };
    // Success from restart or service clears the message, while the other rows keep it. A failed
    // connect at count 3 stays in connect with count 4; at count 4 it moves to reset and the count
    // returns to 0. Reset leads to terminate whatever the result and raises its own count from 3
    // to 4, while fail and done stay unchanged.
    const struct {
        Snap before;
        bool success;
        Snap after;
    } rows[] = {
        {from(S::restart), true, {S::service, F::none, "", 0, 2, 3}},
        {from(S::restart), false, {S::fail, F::failRestart, "E1 refused", 0, 2, 3}},
        {from(S::service), true, {S::terminate, F::none, "", 0, 2, 3}},
        {from(S::service), false, {S::fail, F::failService, "E1 refused", 0, 2, 3}},
        {from(S::terminate), true, {S::info, F::none, "E1 refused", 0, 2, 3}},
        {from(S::terminate), false, {S::fail, F::failTerminate, "E1 refused", 0, 2, 3}},
        {from(S::info), true, {S::connect, F::none, "E1 refused", 0, 2, 3}},
        {from(S::info), false, {S::fail, F::failInfo, "E1 refused", 0, 2, 3}},
        {from(S::reset), true, {S::terminate, F::none, "E1 refused", 0, 2, 4}},
        {from(S::reset), false, {S::terminate, F::none, "E1 refused", 0, 2, 4}},
        {from(S::connect, 3), true, {S::done, F::none, "E1 refused", 0, 3, 3}},
        {from(S::connect, 3), false, {S::connect, F::failInfo, "E1 refused", 7, 4, 3}},
        {from(S::connect, 4), false, {S::reset, F::none, "E1 refused", 0, 0, 3}},
        {from(S::fail), true, from(S::fail)},
        {from(S::fail), false, from(S::fail)},
        {from(S::done), true, from(S::done)},
        {from(S::done), false, from(S::done)},
    };
    for (const auto& row : rows) {
        // A fresh step for each row keeps one transition from affecting the next.
        OpenVPNConnectStep step;
        step.assign(row.before);
        step.next(row.success);
        EXPECT_EQ(text(step.snapshot()), text(row.after))
            << text(row.before) << (row.success ? " success" : " failure");
    }
}

TEST(OpenVPNConnectStep, ARunStartsAtRestartAndRetriesConnectFiveTimes) {
    OpenVPNConnectStep step;
    EXPECT_EQ(step.snapshot(), Snap{});
    step.assign({S::done, F::failTerminate, "kept", 1, 2, 3});
    // Starting a run zeroes the counters and the failure state but leaves the message; the first
    // successful step then clears it, which is why the later snapshots expect an empty one.
    step.startRun();
    EXPECT_EQ(text(step.snapshot()), text({S::restart, F::none, "kept", 0, 0, 0}));

    for (int i = 0; i < 4; ++i)
        step.next(true); // restart, service, terminate, info
    // Four failures take the connect count from 0 to 4 without leaving connect; the fifth, below,
    // moves to reset.
    for (int attempt = 1; attempt < 5; ++attempt) {
        step.next(false);
        EXPECT_EQ(step.snapshot().current, S::connect) << attempt;
    }
    step.next(false);
    EXPECT_EQ(text(step.snapshot()), text({S::reset, F::none, "", 0, 0, 0}));
    // The reset count rises on leaving reset, not on entering it: 0 in the snapshot above, 1 after
    // this call.
    step.next(true);
    EXPECT_EQ(text(step.snapshot()), text({S::terminate, F::none, "", 0, 0, 1}));
}
