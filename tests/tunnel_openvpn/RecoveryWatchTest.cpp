// The verdict on a restart asked for after the network changed, step by step: the clock moves on,
// the session tells what it is like, and the watch says whether the restart goes, waits, or is
// dropped, and when it probes the path.
#include "tunnel/openvpn/RecoveryWatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vorka::tunnel;
using namespace std::chrono_literals;
using Kind = RecoveryWatch::Verdict::Kind;
using Session = RecoveryWatch::Session;

namespace {

struct Step {
    std::chrono::milliseconds at; // from the change
    Session session;
    Kind kind;
    bool probe = false;
};

struct WatchCase {
    const char* name;
    Session before; // at the change
    std::vector<Step> steps;
    const char* note; // the last verdict's
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

// Connected, one connect, 4 probes sent before the change (all answered); a target answers.
Session answering(uint64_t sent = 4, uint64_t answered = 4) {
    return {true, 1, sent, answered, true};
}
// No target answered on this connection.
Session noRoundTrip(uint64_t sent, uint64_t answered = 0) {
    return {true, 1, sent, answered, false};
}

class RecoveryWatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RecoveryWatchCases, JudgeAsTheSessionAndItsProbesTell) {
    const auto start = vorka::Clock::TimePoint{} + 1000s;
    RecoveryWatch watch(start, 3s, GetParam().before);
    RecoveryWatch::Verdict verdict{Kind::waiting, {}, {}, false};
    for (const auto& step : GetParam().steps) {
        verdict = watch.judge(start + step.at, step.session);
        ASSERT_EQ(verdict.kind, step.kind) << "at " << step.at.count() << " ms: " << verdict.note;
        EXPECT_EQ(verdict.probe, step.probe) << "at " << step.at.count() << " ms";
        if (verdict.kind == Kind::waiting) {
            EXPECT_GT(verdict.lookAgain, start + step.at) << "at " << step.at.count() << " ms";
            EXPECT_LE(verdict.lookAgain, start + step.at + RecoveryWatch::kOwnReconnectBound + 3s);
        }
    }
    EXPECT_EQ(verdict.note, GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Watch, RecoveryWatchCases,
    ::testing::Values(
        // An idle tunnel: the second probe is answered.
        WatchCase{"answeredProbeRecovers",
                  answering(),
                  {{0ms, answering(4), Kind::waiting, true},
                   {1s, answering(5), Kind::waiting, true},
                   {1100ms, answering(6, 6), Kind::recovered}},
                  "the tunnel has recovered: no restart"},
        // An answer to a probe sent before the change tells nothing of the path now.
        WatchCase{"anOldAnswerIsNoRecovery",
                  answering(4, 3),
                  {{0ms, answering(4, 3), Kind::waiting, true},
                   {500ms, answering(5, 4), Kind::waiting, false},
                   {1s, answering(5, 4), Kind::waiting, true},
                   {2s, answering(6, 4), Kind::waiting, true},
                   {3s, answering(7, 4), Kind::waiting, true},
                   {4s, answering(8, 4), Kind::waiting, true},
                   {5s, answering(9, 4), Kind::restart}},
                  "no probe through the tunnel answered since the network changed: restarting"},
        // Five probes go unanswered: the path is restarted 5 s after the change, whatever
        // keep-alive the server sends.
        WatchCase{"deadPathIsRestartedAfterFiveProbes",
                  answering(),
                  {{0ms, answering(4), Kind::waiting, true},
                   {1s, answering(5), Kind::waiting, true},
                   {2s, answering(6), Kind::waiting, true},
                   {3s, answering(7), Kind::waiting, true},
                   {4s, answering(8), Kind::waiting, true},
                   {4999ms, answering(9), Kind::waiting, false},
                   {5s, answering(9), Kind::restart}},
                  "no probe through the tunnel answered since the network changed: restarting"},
        // No target answered on this connection: nothing tells a live path from a dead one, and
        // the wait is bounded, with a word in the log.
        WatchCase{"noRoundTripIsBounded",
                  noRoundTrip(3),
                  {{0ms, noRoundTrip(3), Kind::waiting, true},
                   {5s, noRoundTrip(8), Kind::waiting, true},
                   {9999ms, noRoundTrip(12), Kind::waiting, true},
                   {10s, noRoundTrip(13), Kind::restart}},
                  "no round trip through the tunnel since the network changed: restarting"},
        WatchCase{"noRoundTripIsSaidOnceTheRestartIsDue",
                  noRoundTrip(3),
                  {{0ms, noRoundTrip(3), Kind::waiting, true}, {3s, noRoundTrip(6), Kind::waiting, true}},
                  "no round trip through the tunnel is known: the path is restarted 10 s after the change "
                  "unless a probe is answered"},
        // A target learned late still answers in time.
        WatchCase{"aLateAnswerWithinTheBoundRecovers",
                  noRoundTrip(3),
                  {{0ms, noRoundTrip(3), Kind::waiting, true}, {7s, noRoundTrip(9, 9), Kind::recovered}},
                  "the tunnel has recovered: no restart"},
        // openvpn reconnects on its own: nothing is probed through a tunnel that is not up, and
        // its reconnect is let finish.
        WatchCase{"ownReconnectIsNotProbed",
                  answering(),
                  {{0ms, {false, 1, 4, 4, false}, Kind::waiting, false},
                   {3s, {false, 1, 4, 4, false}, Kind::waiting, false},
                   {9s, {true, 2, 4, 4, false}, Kind::recovered}},
                  "the tunnel has recovered: no restart"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
