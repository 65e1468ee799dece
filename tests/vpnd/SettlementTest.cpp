/*
 * Checks, as tables and one scripted sequence, two decisions a starting vpnd makes: what to do
 * with a connection charon still holds, and which wish its owner last recorded. The first is the
 * function settle, called with plain values and no disk. The second is PersonalWishes::read, run
 * on real record files in a temporary folder whose mtimes are set by hand, so no test has to wait
 * for time to pass. Each expected wish is read through a newly made PersonalWishes, which knows
 * only what the files say, as after a restart. A record must be written before its mtime is set,
 * since writing moves it.
 */
#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"
#include "vpnd/ikev2/PersonalDns.h"
#include "vpnd/ikev2/PersonalStore.h"
#include "vpnd/ikev2/PersonalWish.h"
#include "vpnd/ikev2/Reconciliation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace vorka::vpnd {
namespace {

using namespace std::chrono_literals;

// Gives each Settlement a word, so that a failed row shows "wait" against "end" rather than two
// bare numbers.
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
    // Reached only by a value that none of the cases names. With no default label in the switch, a
    // compiler that warns of unhandled enumerators can point out a new one.
    return "?";
}

// Every wish against every state charon may hold the connection in, with and without a record
// of it up, before and after the bound.
TEST(SettleTest, EachWishAgainstEachStateOfCharon) {
    // Each state is built by copying a simpler one and changing one thing or two, so the order of
    // the assignments counts: connecting, going and established carry loaded = true only because
    // loaded was set before it was copied. secretAlone stays apart from them, with its secret but
    // not loaded.
    CharonSa nothing, loaded, connecting, going, established, noChild, secretAlone;
    loaded.loaded = true;
    secretAlone.secret = true;
    connecting = loaded;
    connecting.connecting = true;
    going = loaded;
    going.going = true;
    established = loaded;
    established.establishedFor = 30;
    established.tunnel = true;
    // Keeps the 30 of establishedFor and differs from established in the tunnel alone.
    noChild = established;
    noChild.tunnel = false;
    const struct Row {
        const char* what;
        Wish wish;
        // A reference to one of the states above, not a copy: changing a state after the table is
        // made would change its rows too.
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
        {"no record, only its secret", Wish::none, secretAlone, false, Settlement::end, Settlement::end},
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
        {"up, only its secret, was up", Wish::up, secretAlone, true, Settlement::end, Settlement::end},
        {"up, nothing in charon, was up", Wish::up, nothing, true, Settlement::gone, Settlement::gone},
        {"up, nothing in charon, a start cut", Wish::up, nothing, false, Settlement::gone, Settlement::gone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The last argument says whether the bound has passed, so each row is settled twice. For
        // "up, being made" that is wait with false and end with true; for "up, an SA up" it is
        // adopt both times, as the bound does not matter there.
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
    // A row whose ages hold ".wish" needs a text here: the null pointer of the other rows is never
    // streamed, because the loop below uses it for that suffix alone.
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
        // The rows share one folder and one owner, so a record left by the row before would take
        // part in this one. Unlinking a file that is not there fails harmlessly.
        for (const char* suffix : {".wish", ".stop", ".dns"})
            ::unlink(store.pathOf(owner, suffix).c_str());
        // Read once for the whole row: two records of age 5 get the same mtime to the nanosecond,
        // which the "same instant" rows depend on.
        const timespec now = [] {
            timespec t{};
            ::clock_gettime(CLOCK_REALTIME, &t);
            return t;
        }();
        // The map goes through the suffixes in alphabetical order, not by age. That does no harm,
        // as each mtime is set explicitly.
        for (const auto& [suffix, age] : row.ages) {
            const std::string path = store.pathOf(owner, suffix.c_str());
            // The temporary stream is closed at the end of this statement, so its text is on file
            // before utimensat runs. A stream still open could flush later and move the mtime to
            // the present.
            std::ofstream(path) << (suffix == ".wish" ? row.wish : "");
            const timespec at{now.tv_sec - age, now.tv_nsec};
            const timespec times[2] = {at, at};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        PersonalWishes wishes(store, log);
        // Cast to int so that a failure prints the two wishes as numbers.
        EXPECT_EQ(static_cast<int>(wishes.read(owner, dns)), static_cast<int>(row.expected));
    }
}

// Sets the mtime of `path` to `at` plus `offset`.
void writtenAt(const std::string& path, timespec at, std::chrono::milliseconds offset) {
    // The sum may be negative or exceed a second, so the next two lines split it into whole
    // seconds and a remainder from 0 to 999999999, the range utimensat takes.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(offset).count() + at.tv_nsec;
    // Division rounds towards zero, so a negative remainder borrows one more second. With tv_nsec
    // 0 and an offset of -1ms, ns is -1000000: the quotient is 0, the borrow makes it -1, and
    // tv_nsec becomes 999000000. At -1h the remainder is 0 and nothing is borrowed.
    at.tv_sec += static_cast<time_t>(ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0));
    at.tv_nsec = static_cast<long>((ns % 1000000000 + 1000000000) % 1000000000);
    const timespec times[2] = {at, at};
    // A failure here leaves only this function: the test is marked failed, but its caller goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The nanoseconds are cut so that offsets such as 200ms and 700ms are sure to fall within the same
// second.
timespec wholeSecondNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    t.tv_nsec = 0;
    return t;
}

// The member stops while the clock is an hour behind the one their start and its DNS record were
// written under (a restore, a bad RTC, NTP's first step), and starts again with the clock back:
// the next vpnd reads each wish as it was written, not as the clock said.
TEST(PersonalWishReadTest, OursAreReadInTheOrderWrittenWhateverTheClockSaid) {
    const test::TempFolder folder("vorka-wish");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    log::CategoryLogger log(logger, "test");
    const PersonalStore store(folder.string(), log);
    const uid_t owner = 1234;
    PersonalWishes wishes(store, log);
    // The DNS records draw their numbers from the same PersonalWishes that numbers the wishes, so
    // the two kinds can be put in one order. It is captured by reference and so is declared before
    // dns, which is destroyed first.
    PersonalDns dns(nullptr, store, logger, log, [&](uid_t o) { return wishes.next(o); });
    const timespec now = wholeSecondNow();
    // Gives the records that exist one common mtime, so that it says nothing of their order.
    // Absent ones are passed over, as setting their times would fail the test.
    const auto all = [&](std::chrono::milliseconds offset) {
        for (const char* suffix : {".wish", ".stop", ".dns"})
            if (::access(store.pathOf(owner, suffix).c_str(), F_OK) == 0)
                writtenAt(store.pathOf(owner, suffix), now, offset);
    };
    wishes.record(owner, Wish::up);
    dns.recordUp(owner);
    all(0ms);
    wishes.record(owner, Wish::down);
    // The DNS record stays at `now`, an hour newer than the stop by mtime. Going by mtimes alone
    // would read up, so the expected down can come only from the order of writing.
    writtenAt(store.pathOf(owner, ".wish"), now, -1h);
    writtenAt(store.pathOf(owner, ".stop"), now, -1h);
    EXPECT_EQ(static_cast<int>(PersonalWishes(store, log).read(owner, dns.recordPath(owner))),
              static_cast<int>(Wish::down))
        << "the stop lost to the DNS record before it";
    // The clean-up had not ended; the clock is back, and the member starts again.
    wishes.record(owner, Wish::up);
    writtenAt(store.pathOf(owner, ".wish"), now, -1h);
    EXPECT_EQ(static_cast<int>(PersonalWishes(store, log).read(owner, dns.recordPath(owner))),
              static_cast<int>(Wish::up));
    // A reader carries on from the numbers it read: what it writes comes after them.
    PersonalWishes next(store, log);
    // The wish returned is not needed; the call is made for the numbers it takes in.
    next.read(owner, dns.recordPath(owner));
    next.record(owner, Wish::down);
    // Two hours back puts this last stop behind the records before it, so the order by mtime is
    // the reverse of the order written.
    writtenAt(store.pathOf(owner, ".wish"), now, -2h);
    writtenAt(store.pathOf(owner, ".stop"), now, -2h);
    EXPECT_EQ(static_cast<int>(PersonalWishes(store, log).read(owner, dns.recordPath(owner))),
              static_cast<int>(Wish::down));
}

// Records of ours (numbered) beside an older vpnd's (none): ours by their numbers, an older one
// against the newest of ours by its mtime, to the nanosecond.
TEST(PersonalWishReadTest, AnOlderVpndsRecordGoesByItsMtimeAgainstOurNewest) {
    const test::TempFolder folder("vorka-wish");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    log::CategoryLogger log(logger, "test");
    const PersonalStore store(folder.string(), log);
    const uid_t owner = 1234;
    struct Record {
        const char* suffix;
        const char* text;
        std::chrono::milliseconds at; // from a whole second
    };
    // In the first row the stop's 3 beats the DNS record's 2, though its mtime is an hour older. A
    // ".stop" without a number is judged by mtime instead: 5s after our start it gives down, 5s
    // before it up, however high the start's 9. In the last row neither -1 nor "x" counts as a
    // number, so the later mtime decides.
    const struct Row {
        const char* what;
        std::vector<Record> records;
        Wish expected;
    } rows[] = {
        {"our stop, numbered after our DNS record, an hour older by mtime",
         {{".dns", R"({"sequence":2})", 0ms},
          {".wish", R"({"wish":"down","sequence":3})", -1h},
          {".stop", "3\n", -1h}},
         Wish::down},
        {"our start, numbered after our stop, an hour older by mtime",
         {{".stop", "3\n", 0ms}, {".wish", R"({"wish":"up","sequence":4})", -1h}},
         Wish::up},
        {"an older vpnd's stop after our start",
         {{".wish", R"({"wish":"up","sequence":9})", 0ms}, {".stop", "", 5s}},
         Wish::down},
        {"an older vpnd's stop before our start",
         {{".wish", R"({"wish":"up","sequence":9})", 0ms}, {".stop", "", -5s}},
         Wish::up},
        {"an older vpnd's stop in the same second, after",
         {{".wish", R"({"wish":"up"})", 200ms}, {".stop", "", 700ms}},
         Wish::down},
        {"an older vpnd's start in the same second, after",
         {{".stop", "", 200ms}, {".dns", "{}", 700ms}},
         Wish::up},
        {"a number that is no number",
         {{".wish", R"({"wish":"up","sequence":-1})", 0ms}, {".stop", "x", 5s}},
         Wish::down},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* suffix : {".wish", ".stop", ".dns"})
            ::unlink(store.pathOf(owner, suffix).c_str());
        const timespec now = wholeSecondNow();
        for (const auto& record : row.records) {
            std::ofstream(store.pathOf(owner, record.suffix)) << record.text;
            // Must follow the write, which would otherwise set the mtime to the present and undo
            // the row's offset.
            writtenAt(store.pathOf(owner, record.suffix), now, record.at);
        }
        // No PersonalDns is made here, so the path of the DNS record comes straight from the
        // store.
        EXPECT_EQ(static_cast<int>(PersonalWishes(store, log).read(owner, store.pathOf(owner, ".dns"))),
                  static_cast<int>(row.expected));
    }
}

} // namespace
} // namespace vorka::vpnd
