#pragma once

// What the vpnd benchmarks share: a member asking in turn, the latencies it saw, and vpnd's memory.
#include "tests/vpnd/VpndTestBed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vorka::bench {

using BenchClock = std::chrono::steady_clock;

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when there is none.
inline long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Latencies in ms of one client asking `request(id)`, a request at a time, until `until()` holds,
// `pause` between them.
template <class Request, class Until>
std::vector<double> askInTurn(test::RawClient& client, Until until, Request request,
                              BenchClock::duration pause = {}) {
    using namespace std::chrono_literals;
    std::vector<double> latencies;
    for (int id = 1; !until(); ++id) {
        auto line = request(id);
        line["id"] = id;
        const auto asked = BenchClock::now();
        client.sendLine(line.dump());
        for (auto reply = client.receive(120s); reply; reply = client.receive(120s))
            if (reply->value("id", 0) == id) break;
        latencies.push_back(std::chrono::duration<double, std::milli>(BenchClock::now() - asked).count());
        std::this_thread::sleep_for(pause);
    }
    return latencies;
}

// Until that time.
inline auto until(BenchClock::time_point at) {
    return [at] { return BenchClock::now() >= at; };
}

inline void report(const char* who, std::vector<double> latencies) {
    if (latencies.empty()) return (void)std::printf("%s: no answer\n", who);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    std::printf("%s: %zu answers, median %.1f ms, p99 %.1f ms, max %.1f ms\n", who, latencies.size(), at(0.5),
                at(0.99), latencies.back());
}

} // namespace vorka::bench
