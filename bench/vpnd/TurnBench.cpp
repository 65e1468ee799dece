// vorka-vpnd-turn-bench [SECONDS] [CONNECTIONS]: vorka-vpnd with its default 256 KiB message
// limit while one member (uid 4242) floods it for SECONDS (10) with the tests' hostile lines: wide
// ones (18 KB and one of 256 KiB, ending in numbers no double holds) on CONNECTIONS connections
// (4), small ones on one more, reading the answers. Meanwhile another member (nobody) and root each ask, one
// request at a time, for their profiles and the version. Prints the latency of their answers (median, 99th
// percentile, largest, and how many came) and how many of the flood's lines were answered. Root.
#include "tests/vpnd/VpndTestBed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Latencies in ms of one client asking, a request at a time, until `until`.
std::vector<double> askInTurn(test::RawClient& client, Clock::time_point until) {
    std::vector<double> latencies;
    for (int id = 1; Clock::now() < until; ++id) {
        const auto asked = Clock::now();
        client.sendLine(json{{"id", id}, {"op", id % 2 ? "loadAll" : "version"}}.dump());
        for (auto reply = client.receive(120s); reply; reply = client.receive(120s))
            if (reply->value("id", 0) == id) break;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    return latencies;
}

void report(const char* who, std::vector<double> latencies) {
    if (latencies.empty()) return (void)std::printf("%s: no answer\n", who);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    std::printf("%s: %zu answers, median %.1f ms, p99 %.1f ms, max %.1f ms\n", who, latencies.size(), at(0.5),
                at(0.99), latencies.back());
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root to connect as other users\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 4;
    test::VpndTestBed bed{{{"--message-limit", "262144"}, {"--vici-socket", "/nonexistent/charon.vici"}}};
    test::RawClient member(bed.socketPath(), 65534, 65534);
    test::RawClient root(bed.socketPath());
    std::vector<double> idle = askInTurn(member, Clock::now() + 1s);
    report("another member, no flood", idle);

    const auto start = Clock::now();
    std::vector<std::string> streams(static_cast<std::size_t>(connections), test::wideFlood(400));
    streams.push_back(test::smallFlood(20000));
    test::Flooder flood(bed.socketPath(), 4242, 65534, std::move(streams));
    while (flood.answered() == 0 && Clock::now() < start + 120s)
        std::this_thread::sleep_for(1ms);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<double> rootLatencies;
    std::jthread rootAsks([&] { rootLatencies = askInTurn(root, until); });
    const auto memberLatencies = askInTurn(member, until);
    rootAsks.join();
    const long answered = flood.answered();
    report("another member, under the flood", memberLatencies);
    report("root, under the flood", rootLatencies);
    std::printf(
        "the flood: %d connections of wide lines and one of small ones, %ld lines answered in %.1f s\n",
        connections, answered, std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}
