// The one-owner rule as both kinds of tunnel follow it: each row plays a member's starts, stops,
// on-demand tries and tunnels letting go through two kinds on one ActiveUsers, and lists what the
// kinds were asked to do.
#include "vpnd/NetworkOwner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorka::vpnd {
namespace {

constexpr uid_t kMember = 1000, kStranger = 1001;

// A kind whose tunnels hold the network from their begin until the test lets them go.
struct FakeKind {
    std::string name;
    // Shared by both kinds, so a row also checks the order of calls between them.
    std::vector<std::string>& calls;
    // Filled by begin and emptied by the test's steps alone. The end callback just logs, since a
    // real tunnel lets go some time after it is asked to.
    std::map<std::string, uid_t> running;
    // Begin is given a key without its user and looks the user up here with at(), so an entry must
    // exist before start is called.
    std::map<std::string, uid_t> owners; // of every key started
    std::set<std::string> failing;       // begin throws for these
    // Its callbacks capture this, so a FakeKind must stay where it was built. Declared last, it is
    // destroyed first, while the maps those callbacks use still exist.
    std::unique_ptr<NetworkOwner> owner;

    FakeKind(std::string kindName, ActiveUsers& users, std::vector<std::string>& log)
        : name(std::move(kindName)), calls(log) {
        // The callbacks go by position: who holds the network, end, begin, waits, failed, dropped.
        owner = std::make_unique<NetworkOwner>(
            users, NetworkOwner::Kind{
                       [this] {
                           std::vector<ActiveUsers::Holder> out;
                           for (const auto& [key, uid] : running)
                               out.push_back({uid, key});
                           return out;
                       },
                       [this](const std::string& key, const std::string&) { calls.push_back("end " + key); },
                       [this](const std::string& key) {
                           // Throws before anything is logged or marked as running, so a failed
                           // begin leaves no holder behind and shows up as its "failed" line
                           // alone.
                           if (failing.count(key)) throw std::runtime_error("no program");
                           calls.push_back("begin " + key);
                           running[key] = owners.at(key);
                       },
                       [this](const std::string& key) { calls.push_back("waits " + key); },
                       [this](const std::string& key, const std::string& reason) {
                           calls.push_back("failed " + key + ": " + reason);
                       },
                       [this](const std::string& key) { calls.push_back("dropped " + key); }});
    }
};

struct Step {
    enum class Op {
        start,      // the member (or the stranger) starts `key`
        stop,       // the member stops `key`: a waiting start is dropped, a running one ended
        gone,       // `key`'s tunnel has let go of the network (provider exit, charon's clean-up)
        charonGone, // charon went: every IKEv2 start waiting is dropped, its tunnels gone
        released,   // something else let go (a removed line's run), `key` still holding
        onDemand,   // `key`'s on-demand rule tries; begins when the network is free
        failing,    // `key`'s next begin throws
    } op;
    std::string key;
    // Read by the start step alone; an on-demand try is made as kMember.
    uid_t uid = kMember;
    std::string verdict = {}; // of a start: begun, waiting, refused
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    // The complete list in order, not a selection: a call missing here fails the row.
    std::vector<std::string> calls;
};

using Op = Step::Op;

// t:a, t:b are OpenVPN profiles, p:m the member's IKEv2 configuration, p:s the stranger's.
const std::vector<Row> kRows = {
    {"a start on a free network begins at once", {{Op::start, "t:a", kMember, "begun"}}, {"begin t:a"}},
    {"OpenVPN then IKEv2: IKEv2 waits until the OpenVPN run has gone",
     {{Op::start, "t:a", kMember, "begun"}, {Op::start, "p:m", kMember, "waiting"}, {Op::gone, "t:a"}},
     {"begin t:a", "waits p:m", "end t:a", "begin p:m"}},
    {"IKEv2 then OpenVPN: OpenVPN waits until charon let go",
     {{Op::start, "p:m", kMember, "begun"}, {Op::start, "t:a", kMember, "waiting"}, {Op::gone, "p:m"}},
     {"begin p:m", "waits t:a", "end p:m", "begin t:a"}},
    {"a second OpenVPN line waits for the first",
     {{Op::start, "t:a", kMember, "begun"}, {Op::start, "t:b", kMember, "waiting"}, {Op::gone, "t:a"}},
     {"begin t:a", "waits t:b", "end t:a", "begin t:b"}},
    {"a waiting start stays waiting while the member's other tunnel holds on, whatever else lets go",
     {{Op::start, "t:a", kMember, "begun"},
      {Op::start, "p:m", kMember, "waiting"},
      {Op::released, "t:a"},
      {Op::gone, "t:a"}},
     {"begin t:a", "waits p:m", "end t:a", "begin p:m"}},
    {"an OpenVPN start waiting for IKEv2 stays waiting while charon cleans up",
     {{Op::start, "p:m", kMember, "begun"}, {Op::start, "t:a", kMember, "waiting"}, {Op::released, "p:m"}},
     {"begin p:m", "waits t:a", "end p:m"}},
    {"a stopped IKEv2 start does not begin once OpenVPN let go",
     {{Op::start, "t:a", kMember, "begun"},
      {Op::start, "p:m", kMember, "waiting"},
      {Op::stop, "p:m"},
      {Op::gone, "t:a"}},
     {"begin t:a", "waits p:m", "end t:a", "dropped p:m"}},
    {"a stopped OpenVPN start does not begin once charon let go",
     {{Op::start, "p:m", kMember, "begun"},
      {Op::start, "t:a", kMember, "waiting"},
      {Op::stop, "t:a"},
      {Op::gone, "p:m"}},
     {"begin p:m", "waits t:a", "end p:m", "dropped t:a"}},
    {"charon's loss ends an IKEv2 start that waits: nothing connects later unasked",
     {{Op::start, "t:a", kMember, "begun"},
      {Op::start, "p:m", kMember, "waiting"},
      {Op::charonGone, ""},
      {Op::gone, "t:a"}},
     {"begin t:a", "waits p:m", "end t:a", "dropped p:m"}},
    {"charon's loss lets an OpenVPN start that waited for it begin",
     {{Op::start, "p:m", kMember, "begun"}, {Op::start, "t:a", kMember, "waiting"}, {Op::charonGone, ""}},
     {"begin p:m", "waits t:a", "end p:m", "begin t:a"}},
    {"a third start ends the one that waited: the last start wins",
     {{Op::start, "t:a", kMember, "begun"},
      {Op::start, "p:m", kMember, "waiting"},
      {Op::start, "t:b", kMember, "waiting"},
      {Op::gone, "t:a"}},
     {"begin t:a", "waits p:m", "end t:a", "waits t:b", "end t:a", "dropped p:m", "begin t:b"}},
    {"a waiting OpenVPN start whose provider cannot start fails, once",
     {{Op::start, "p:m", kMember, "begun"},
      {Op::failing, "t:a"},
      {Op::start, "t:a", kMember, "waiting"},
      {Op::gone, "p:m"},
      {Op::released, ""}},
     {"begin p:m", "waits t:a", "end p:m", "failed t:a: no program"}},
    {"on demand never takes the network from the member's own running tunnel",
     {{Op::start, "t:a", kMember, "begun"}, {Op::onDemand, "t:b"}, {Op::onDemand, "p:m"}, {Op::gone, "t:a"}},
     {"begin t:a"}},
    {"on demand begins once the network is free",
     {{Op::start, "t:a", kMember, "begun"}, {Op::gone, "t:a"}, {Op::onDemand, "p:m"}},
     {"begin t:a", "begin p:m"}},
    {"on demand waits for a start that waits",
     {{Op::start, "t:a", kMember, "begun"}, {Op::start, "t:b", kMember, "waiting"}, {Op::onDemand, "p:m"}},
     {"begin t:a", "waits t:b", "end t:a"}},
    {"another user's tunnel refuses every start of the member, of either kind",
     {{Op::start, "p:s", kStranger, "begun"},
      {Op::start, "t:a", kMember, "refused"},
      {Op::start, "p:m", kMember, "refused"},
      {Op::onDemand, "t:a"}},
     {"begin p:s"}},
    {"another user's waiting start refuses the member too",
     {{Op::start, "t:x", kStranger, "begun"},
      {Op::start, "p:s", kStranger, "waiting"},
      {Op::start, "t:a", kMember, "refused"},
      {Op::gone, "t:x"}},
     {"begin t:x", "waits p:s", "end t:x", "begin p:s"}},
    {"the member starts once the other user's tunnel has gone",
     {{Op::start, "p:s", kStranger, "begun"},
      {Op::start, "t:a", kMember, "refused"},
      {Op::gone, "p:s"},
      {Op::start, "t:a", kMember, "begun"}},
     {"begin p:s", "begin t:a"}},
};

const char* verdictName(NetworkOwner::Verdict::What what) {
    switch (what) {
    case NetworkOwner::Verdict::What::begun:
        return "begun";
    case NetworkOwner::Verdict::What::waiting:
        return "waiting";
    case NetworkOwner::Verdict::What::refused:
        return "refused";
    }
    // Reached for a value outside the enum; it matches no row's verdict, so the row fails.
    return "?";
}

TEST(NetworkOwnerTest, EachKindStartsWaitsAndResumesByTheOneOwnerRule) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so no holder or waiting start carries over. Declared before the
        // kinds, which refer to it, and so destroyed after them.
        ActiveUsers users;
        std::vector<std::string> calls;
        FakeKind tunnels("t", users, calls), personal("p", users, calls);
        const auto kindOf = [&](const std::string& key) -> FakeKind& {
            // Looks at the prefix alone. Any other key, the empty one included, goes to the IKEv2
            // kind.
            return key.rfind("t:", 0) == 0 ? tunnels : personal;
        };
        // Traced for "IKEv2 then OpenVPN": starting p:m logs "begin p:m" and puts it in running.
        // Starting t:a finds the member's own tunnel there, so it logs "waits t:a" and "end p:m"
        // and returns waiting. The gone step erases p:m and calls released(), and that logs "begin
        // t:a".
        for (const auto& step : row.steps) {
            auto& kind = kindOf(step.key);
            switch (step.op) {
            case Op::start: {
                // Set before start, which may call begin before it returns. A refused start leaves
                // its entry here, with no effect on who holds the network.
                kind.owners[step.key] = step.uid;
                EXPECT_EQ(verdictName(kind.owner->start(step.uid, step.key).what), step.verdict) << step.key;
                break;
            }
            case Op::stop:
                // The step writes this line itself when cancel returns true, in the same words as
                // the dropped callback. The rows expect it once, so cancel must not report through
                // that callback too.
                if (kind.owner->cancel(step.key)) calls.push_back("dropped " + step.key);
                break;
            case Op::gone:
                // Erased before released(), because that is when the waiting start looks again at
                // who holds the network. The other way round the key would still be listed and the
                // start would go on waiting, as in the rows with Op::released.
                kind.running.erase(step.key);
                users.released();
                break;
            case Op::charonGone:
                // Waiting IKEv2 starts are cancelled before released(), which could otherwise
                // begin one of them on a charon that has gone. An OpenVPN start that waits is left
                // alone and begins once personal.running is empty.
                for (const auto& key : {"p:m", "p:s"})
                    if (personal.owner->cancel(key)) calls.push_back(std::string("dropped ") + key);
                personal.running.clear();
                users.released();
                break;
            case Op::released:
                // Nothing leaves running here: the news alone must not begin a start while the
                // other tunnel still holds on.
                users.released();
                break;
            case Op::onDemand:
                kind.owners[step.key] = kMember;
                // The check comes before start because a plain start by the member would end their
                // own running tunnel and wait for it. A try that finds the network held leaves
                // nothing waiting, so the later gone step in "on demand never takes the network"
                // begins nothing.
                if (!kind.owner->waiting(step.key) && !kind.running.count(step.key) &&
                    kind.owner->freeFor(step.key))
                    kind.owner->start(kMember, step.key);
                break;
            case Op::failing:
                // Stays set for the rest of the row. If the failed start were kept and tried again
                // at the later released step, a second "failed" line would appear.
                kind.failing.insert(step.key);
                break;
            }
        }
        EXPECT_EQ(calls, row.calls);
    }
}

// A kind that closed (vpnd stops) begins nothing that waited, whoever lets go.
TEST(NetworkOwnerTest, AClosedKindBeginsNothing) {
    ActiveUsers users;
    std::vector<std::string> calls;
    FakeKind tunnels("t", users, calls), personal("p", users, calls);
    // Both begin callbacks could need their entry, so a wrong begin of t:a would be logged as such
    // and not fail on the lookup.
    tunnels.owners["t:a"] = personal.owners["p:m"] = kMember;
    ASSERT_EQ(personal.owner->start(kMember, "p:m").what, NetworkOwner::Verdict::What::begun);
    ASSERT_EQ(tunnels.owner->start(kMember, "t:a").what, NetworkOwner::Verdict::What::waiting);
    // Closed while t:a waits and p:m still runs, so the release below is the first moment at which
    // t:a could have begun.
    tunnels.owner->close();
    EXPECT_FALSE(tunnels.owner->waiting("t:a"));
    personal.running.clear();
    users.released();
    // Closing is silent as well: the waiting start gets neither a "dropped" nor a "failed" line.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin p:m", "waits t:a", "end p:m"}));
}

} // namespace
} // namespace vorka::vpnd
