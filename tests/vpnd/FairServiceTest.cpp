// vpnd serves its clients in turn: a member flooding it on several connections with lines it must
// read whole costs that member's own answers, never another member's or root's.
#include "VpndTestBed.h"

#include "platform/netext/VpndProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::test {
namespace {

using nlohmann::json;

constexpr gid_t kMembers = 65534; // nogroup: the test bed's group of members
constexpr uid_t kMember = 65534;  // nobody
constexpr uid_t kFlooder = 4242;  // a member with no entry of its own

// The flood's streams of wide lines, and how many of their lines vpnd may serve while another
// user's request waits: a round gives each user one share (64 KiB of lines: four of these), and a
// request waits a round at most, and what is left of the one it came in. Far more is allowance
// for the flooder's own reading of its answers on a loaded machine; a server that reads one
// client for as long as it has data serves thousands (16 MB a connection) first, or never stops.
constexpr std::size_t kWideStreams = 4;
constexpr long kServedMeanwhile = 200;

// The member's start, status and stop and root's version are each answered within a round or two
// of the flood, not after it; the flooder is served meanwhile, and vpnd lives on.
TEST(VpndFairnessTest, AMemberFloodingOnManyConnectionsDelaysNoOneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    VpndTestBed bed({{"--message-limit", std::to_string(netext::kDefaultMessageLimit)}});
    const pid_t daemon = bed.pid();
    RawClient member(bed.socketPath(), kMember, kMembers);
    RawClient root(bed.socketPath());
    int asked = 0;
    const auto ask = [&](RawClient& client, json request) {
        request["id"] = ++asked;
        client.sendLine(request.dump());
        // Status events come in between.
        for (auto reply = client.receive(120s); reply; reply = client.receive(120s))
            if (reply->value("id", json()) == asked) return *reply;
        return json::object(); // none in time
    };
    const auto saved = ask(member, {{"op", "save"}, {"profile", memberTunnelProfile("member's line")}});
    ASSERT_EQ(saved.value("ok", false), true) << saved;
    const json line = saved["profile"]["identifier"];

    std::vector<std::string> streams(kWideStreams, wideFlood(400));
    streams.push_back(smallFlood(20000));
    Flooder flood(bed.socketPath(), kFlooder, kMembers, std::move(streams));
    // Whatever it takes a loaded machine to begin: vpnd answers the flood's lines.
    for (int i = 0; i < 12000 && flood.answered(kWideStreams) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(flood.answered(kWideStreams), 0);
    const auto inTurn = [&](RawClient& client, const json& request, const std::string& what) {
        const long before = flood.answered(kWideStreams);
        const auto reply = ask(client, request);
        EXPECT_LE(flood.answered(kWideStreams) - before, kServedMeanwhile)
            << "vpnd served the flood's wide lines while " << what << " waited";
        EXPECT_EQ(reply.value("ok", false), true) << what << ": " << reply.dump().substr(0, 300);
        return reply;
    };

    inTurn(member, {{"op", "start"}, {"identifier", line}}, "the member's start");
    const auto status = inTurn(member, {{"op", "loadAll"}}, "the member's status");
    const auto profiles = status.value("profiles", json::array());
    ASSERT_EQ(profiles.size(), 1u) << status;
    EXPECT_EQ(profiles[0]["status"], 2) << status; // connecting: the provider has not answered
    const auto version = inTurn(root, {{"op", "version"}}, "root's version");
    EXPECT_EQ(version.value("version", 0), netext::kVpndProtocolVersion);
    inTurn(member, {{"op", "stop"}, {"identifier", line}}, "the member's stop");
    auto provider = bed.nextProvider(120s);
    ASSERT_TRUE(provider);
    provider->expect("stop", 120s);
    provider->exit();
    EXPECT_TRUE(provider->waitGone(120s));

    EXPECT_FALSE(flood.dropped()) << "a flooder that reads its answers is served, not dropped";
    EXPECT_EQ(bed.pid(), daemon);
    EXPECT_EQ(::kill(daemon, 0), 0);
}

} // namespace
} // namespace vorka::test
