// vorka-vpnd-save-bench [SECONDS] [MEMBERS]: vorka-vpnd while MEMBERS members (20; uids 5000 on)
// save their IKEv2 configuration in a loop for SECONDS (10), each saving again as soon as the last
// save is answered; every save is written and made durable on vpnd's disk. Meanwhile a quiet member
// (nobody) asks, one request at a time, for its configuration and the version, and another (uid 4999)
// saves its own now and then. Prints the latency of the quiet members' answers (median, 99th
// percentile, largest, how many came) and how many saves were answered. Root.
#include "VpndBench.h"
#include "tests/vpnd/VpndTestBed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = bench::BenchClock;
using bench::askInTurn;
using bench::report;
using bench::until;

namespace {

constexpr gid_t kMembers = 65534; // the bed's group

json save() {
    return {{"op", "personal.save"}, {"configuration", test::personalConfiguration()}, {"secret", "cHc="}};
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root to connect as other users\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int members = argc > 2 ? std::atoi(argv[2]) : 20;
    // The state folder on the machine's disk, as a member's machine has it, not in a tmpfs.
    if (!std::getenv("TMPDIR")) ::setenv("TMPDIR", "/var/tmp", 1);
    test::VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"}}};
    test::RawClient quiet(bed.socketPath(), 65534, kMembers);
    test::RawClient quietSaver(bed.socketPath(), 4999, kMembers);
    const auto look = [](int id) { return json{{"op", id % 2 ? "personal.load" : "version"}}; };
    report("quiet member, no savers", askInTurn(quiet, until(Clock::now() + 1s), look));
    report("quiet member's save, no savers",
           askInTurn(quietSaver, until(Clock::now() + 1s), [](int) { return save(); }));

    const auto start = Clock::now();
    const auto end = until(start + std::chrono::seconds(seconds));
    std::atomic<long> saved = 0;
    std::vector<std::jthread> savers;
    for (int i = 0; i < members; ++i)
        savers.emplace_back([&, uid = static_cast<uid_t>(5000 + i)] {
            test::RawClient client(bed.socketPath(), uid, kMembers);
            saved += static_cast<long>(askInTurn(client, end, [](int) { return save(); }).size());
        });
    std::vector<double> quietSaves;
    std::jthread saverAsks([&] {
        quietSaves = askInTurn(
            quietSaver, end, [](int) { return save(); }, 200ms);
    });
    const auto quietLatencies = askInTurn(quiet, end, look);
    saverAsks.join();
    savers.clear();
    report("quiet member, under the savers", quietLatencies);
    report("quiet member's save, under the savers", quietSaves);
    std::printf("%d members saving: %ld saves answered in %.1f s\n", members, saved.load(),
                std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}
