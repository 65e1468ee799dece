#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"
#include "vpnd/ikev2/PersonalStore.h"
#include "vpnd/ikev2/PersonalWish.h"
#include "vpnd/ikev2/Reconciliation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace vorka::vpnd {
namespace {

const char* nameOf(Settlement s) {
    switch (s) {
    case Settlement::adopt:
        return "adopt";
    case Settlement::wait:
        return "wait";
    case Settlement::end:
        return "end";
    case Settlement::gone:
        return "gone";
    case Settlement::leave:
        return "leave";
    }
    return "?";
}

// Every wish against every state charon may hold the connection in, with and without a record
// of it up, before and after the bound.
TEST(SettleTest, EachWishAgainstEachStateOfCharon) {
    CharonSa nothing, loaded, connecting, going, established, noChild;
    loaded.loaded = true;
    connecting = loaded;
    connecting.connecting = true;
    going = loaded;
    going.going = true;
    established = loaded;
    established.establishedFor = 30;
    established.tunnel = true;
    noChild = established;
    noChild.tunnel = false;
    const struct Row {
        const char* what;
        Wish wish;
        const CharonSa& charon;
        bool upBefore;
        Settlement before, after; // the bound not passed, passed
    } rows[] = {
        // A vpnd older than the wish record left none, whatever it was doing.
        {"no record, nothing in charon", Wish::none, nothing, false, Settlement::leave, Settlement::leave},
        {"no record, an SA up", Wish::none, established, false, Settlement::end, Settlement::end},
        {"no record, an SA up, a DNS record", Wish::none, established, true, Settlement::end,
         Settlement::end},
        {"no record, being made", Wish::none, connecting, false, Settlement::end, Settlement::end},
        {"no record, going", Wish::none, going, false, Settlement::end, Settlement::end},
        {"no record, only loaded", Wish::none, loaded, false, Settlement::end, Settlement::end},
        {"down, an SA up", Wish::down, established, true, Settlement::end, Settlement::end},
        {"down, being made", Wish::down, connecting, false, Settlement::end, Settlement::end},
        {"down, nothing in charon", Wish::down, nothing, false, Settlement::end, Settlement::end},
        {"up, an SA up", Wish::up, established, true, Settlement::adopt, Settlement::adopt},
        {"up, an SA up with no CHILD_SA", Wish::up, noChild, true, Settlement::adopt, Settlement::adopt},
        {"up, an SA up, no DNS record", Wish::up, established, false, Settlement::adopt, Settlement::adopt},
        {"up, being made", Wish::up, connecting, true, Settlement::wait, Settlement::end},
        {"up, being made, a start cut", Wish::up, connecting, false, Settlement::wait, Settlement::end},
        {"up, going", Wish::up, going, true, Settlement::wait, Settlement::end},
        {"up, loaded with no SA, was up", Wish::up, loaded, true, Settlement::wait, Settlement::end},
        {"up, loaded with no SA, no record", Wish::up, loaded, false, Settlement::end, Settlement::end},
        {"up, nothing in charon, was up", Wish::up, nothing, true, Settlement::gone, Settlement::gone},
        {"up, nothing in charon, a start cut", Wish::up, nothing, false, Settlement::gone, Settlement::gone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STREQ(nameOf(settle(row.wish, row.upBefore, row.charon, false)), nameOf(row.before));
        EXPECT_STREQ(nameOf(settle(row.wish, row.upBefore, row.charon, true)), nameOf(row.after));
    }
}

// The records left by this vpnd and by an older one: the newest tells the wish, whichever wrote
// it; on the same instant this vpnd's own wish record counts.
TEST(PersonalWishReadTest, TheNewestRecordWinsWhicheverVpndWroteIt) {
    const test::TempFolder folder("vorka-wish");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    log::CategoryLogger log(logger, "test");
    const PersonalStore store(folder.string(), log);
    const uid_t owner = 1234;
    const std::string dns = store.pathOf(owner, ".dns");
    // Seconds before now each record was written; absent: not there.
    using Ages = std::map<std::string, int>;
    const struct Row {
        const char* what;
        const char* wish; // the wish record's text
        Ages ages;
        Wish expected;
    } rows[] = {
        {"nothing", nullptr, {}, Wish::none},
        {"an older vpnd's start, its DNS record", nullptr, {{".dns", 5}}, Wish::up},
        {"an older vpnd's stop", nullptr, {{".stop", 5}}, Wish::down},
        {"an older vpnd's stop after its start", nullptr, {{".dns", 9}, {".stop", 5}}, Wish::down},
        {"the same instant: the stop", nullptr, {{".dns", 5}, {".stop", 5}}, Wish::down},
        {"ours: up", R"({"wish":"up"})", {{".wish", 5}}, Wish::up},
        {"ours: up, then a DNS record", R"({"wish":"up"})", {{".wish", 9}, {".dns", 5}}, Wish::up},
        {"ours: down beside a stale DNS record",
         R"({"wish":"down"})",
         {{".dns", 9}, {".wish", 5}},
         Wish::down},
        {"ours: down at the same instant as a DNS record",
         R"({"wish":"down"})",
         {{".dns", 5}, {".wish", 5}},
         Wish::down},
        {"a stale down beside a newer DNS record",
         R"({"wish":"down"})",
         {{".wish", 60}, {".dns", 5}},
         Wish::up},
        {"a stale down, a newer stop and DNS record",
         R"({"wish":"down"})",
         {{".wish", 60}, {".stop", 30}, {".dns", 5}},
         Wish::up},
        {"a stale up beside a newer stop", R"({"wish":"up"})", {{".wish", 60}, {".stop", 5}}, Wish::down},
        {"a stale up beside a newer stop and an older DNS record",
         R"({"wish":"up"})",
         {{".wish", 60}, {".dns", 30}, {".stop", 5}},
         Wish::down},
        {"an unreadable wish beside a DNS record", "{", {{".wish", 1}, {".dns", 5}}, Wish::up},
        {"an unknown wish beside a stop", R"({"wish":"sideways"})", {{".wish", 1}, {".stop", 5}}, Wish::down},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* suffix : {".wish", ".stop", ".dns"})
            ::unlink(store.pathOf(owner, suffix).c_str());
        const timespec now = [] {
            timespec t{};
            ::clock_gettime(CLOCK_REALTIME, &t);
            return t;
        }();
        for (const auto& [suffix, age] : row.ages) {
            const std::string path = store.pathOf(owner, suffix.c_str());
            std::ofstream(path) << (suffix == ".wish" ? row.wish : "");
            const timespec at{now.tv_sec - age, now.tv_nsec};
            const timespec times[2] = {at, at};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        PersonalWishes wishes(store, log);
        EXPECT_EQ(static_cast<int>(wishes.read(owner, dns)), static_cast<int>(row.expected));
    }
}

} // namespace
} // namespace vorka::vpnd
