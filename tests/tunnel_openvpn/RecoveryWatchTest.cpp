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
    std::optional<std::chrono::seconds> keepAlive;
    Session before; // at the change
    std::vector<Step> steps;
    const char* note; // the last verdict's
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

// Connected, 1000 bytes read, one connect, 4 probes sent before the change (all answered); the
// server answers probes.
Session answering(uint64_t sent = 4, uint64_t answered = 4, uint64_t bytes = 1000) {
    return {true, bytes, 1, sent, answered, true};
}
Session silentServer(uint64_t sent, uint64_t bytes = 1000) {
    return {true, bytes, 1, sent, 0, false};
}

class RecoveryWatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RecoveryWatchCases, JudgeAsTheSessionAndItsProbesTell) {
    const auto start = vorka::Clock::TimePoint{} + 1000s;
    RecoveryWatch watch(start, 3s, GetParam().keepAlive, GetParam().before);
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
        // An idle tunnel whose server pushes no keep-alive: the second probe is answered.
        WatchCase{"answeredProbeRecovers",
                  std::nullopt,
                  answering(),
                  {{0ms, answering(4), Kind::waiting, true},
                   {1s, answering(5), Kind::waiting, true},
                   {1100ms, answering(6, 6), Kind::recovered}},
                  "the tunnel has recovered: no restart"},
        // An answer to a probe sent before the change tells nothing of the path now.
        WatchCase{"anOldAnswerIsNoRecovery",
                  std::nullopt,
                  answering(4, 3),
                  {{0ms, answering(4, 3), Kind::waiting, true},
                   {500ms, answering(5, 4), Kind::waiting, false},
                   {1s, answering(5, 4), Kind::waiting, true},
                   {2s, answering(6, 4), Kind::waiting, true},
                   {3s, answering(7, 4), Kind::waiting, true},
                   {4s, answering(8, 4), Kind::waiting, true},
                   {5s, answering(9, 4), Kind::restart}},
                  "no probe through the tunnel answered since the network changed: restarting"},
        // The server pushes ping 60: five probes go unanswered, and the path is restarted 5 s
        // after the change, not at the keep-alive's minute.
        WatchCase{"deadPathBehindASlowKeepAlive",
                  60s,
                  answering(),
                  {{0ms, answering(4), Kind::waiting, true},
                   {1s, answering(5), Kind::waiting, true},
                   {2s, answering(6), Kind::waiting, true},
                   {3s, answering(7), Kind::waiting, true},
                   {4s, answering(8), Kind::waiting, true},
                   {4999ms, answering(9), Kind::waiting, false},
                   {5s, answering(9), Kind::restart}},
                  "no probe through the tunnel answered since the network changed: restarting"},
        // Bytes from the server show it as before.
        WatchCase{"bytesInRecover",
                  60s,
                  answering(),
                  {{0ms, answering(4), Kind::waiting, true}, {2s, answering(5, 4, 1100), Kind::recovered}},
                  "the tunnel has recovered: no restart"},
        // A server that answers no probe: its keep-alive (10 s assumed when it pushes none) and
        // openvpn's count of it decide, as before.
        WatchCase{"noAnswersFallBackToTheKeepAlive",
                  std::nullopt,
                  silentServer(3),
                  {{0ms, silentServer(3), Kind::waiting, true},
                   {5s, silentServer(8), Kind::waiting, true},
                   {12999ms, silentServer(15), Kind::waiting, true},
                   {13s, silentServer(16), Kind::restart}},
                  "nothing heard from the server since the network changed: restarting"},
        WatchCase{"noAnswersHeardAtTheKeepAlive",
                  5s,
                  silentServer(3),
                  {{0ms, silentServer(3), Kind::waiting, true},
                   {4s, silentServer(7), Kind::waiting, true},
                   {5s, silentServer(8, 1100), Kind::recovered}},
                  "the tunnel has recovered: no restart"},
        // openvpn reconnects on its own: nothing is probed through a tunnel that is not up, and
        // its reconnect is let finish.
        WatchCase{"ownReconnectIsNotProbed",
                  std::nullopt,
                  answering(),
                  {{0ms, {false, 1000, 1, 4, 4, false}, Kind::waiting, false},
                   {3s, {false, 1000, 1, 4, 4, false}, Kind::waiting, false},
                   {9s, {true, 3000, 2, 4, 4, false}, Kind::recovered}},
                  "the tunnel has recovered: no restart"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
