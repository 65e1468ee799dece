// The whole OpenVPN stack in the namespace bed (root): time from the app's start request to the
// provider's CONNECTED through vorka-vpnd and vorka-provider, split into the provider's fixed wait
// after the version call and the rest, next to a bare openvpn client on the same profile; and the
// resident memory of vpnd and the provider while the tunnel is up. Not part of the test run.
//   vorka-openvpn-stack-bench [RUNS]
#include "platform/netext/VpndClient.h"
#include "tests/e2e/TunnelBed.h"
#include "tests/support/LocalService.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/OpenVPNService.h"
#include "tunnel/store/KeychainStorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vorka;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLine = "S1000001";
constexpr const char* kBundle = "app.vorka.client";
constexpr double kVersionWaitMs = 3000; // the provider's fixed wait after the version call

double msSince(Steady::time_point start, Steady::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// kB of a /proc/PID/status field.
long statusField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

int firstChild(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    in >> child;
    return child;
}

// Waits for each marker to appear in the log file that grows from `offset`; the time of each.
std::map<std::string, Steady::time_point> watchLog(const std::string& path, std::size_t offset,
                                                   const std::vector<std::string>& markers,
                                                   std::chrono::seconds timeout) {
    std::map<std::string, Steady::time_point> seen;
    const auto deadline = Steady::now() + timeout;
    while (seen.size() < markers.size() && Steady::now() < deadline) {
        const std::string text = test::readTextFile(path);
        const auto now = Steady::now();
        for (const auto& m : markers)
            if (!seen.count(m) && text.find(m, offset) != std::string::npos) seen[m] = now;
        std::this_thread::sleep_for(2ms);
    }
    return seen;
}

// A bare client on the same profile: openvpn sets up the device and routes itself.
double bareConnectMs(test::TunnelBed& bed, const std::string& dir) {
    const std::string log = dir + "/bare.log";
    fs::remove(log);
    const auto start = Steady::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* argv[] = {"/usr/sbin/openvpn",
                              "--config",
                              bed.value("BED_PROFILE").c_str(),
                              "--auth-user-pass",
                              bed.value("BED_PASSWORD_FILE").c_str(),
                              "--log",
                              log.c_str(),
                              nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    double elapsed = -1;
    while (msSince(start, Steady::now()) < 30000) {
        if (test::readTextFile(log).find("Initialization Sequence Completed") != std::string::npos) {
            elapsed = msSince(start, Steady::now());
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (auto reason = test::TunnelBed::unavailableReason(); !reason.empty()) {
        std::cerr << "stack bench: " << reason << "\n";
        return 1;
    }
    // No journal, so the provider's log reaches our file.
    try {
        test::privateMounts();
    } catch (const std::exception& e) {
        std::cerr << "stack bench: " << e.what() << "\n";
        return 1;
    }
    char pattern[] = "/tmp/vorka-stack-bench-XXXXXX";
    const std::string work = ::mkdtemp(pattern);
    const std::string logPath = work + "/vpnd.log";

    test::TunnelBed bed;
    bed.start();
    bed.enterClient();

    auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
    for (auto& line : state["lines"])
        if (line["subId"] == kLine)
            line["connect"] = {{"sip", bed.value("BED_SERVER_ADDR")},
                               {"aid", bed.value("BED_USER")},
                               {"apw", bed.password()},
                               {"ovpn", bed.profile()}};
    test::LocalService api(state);
    ::setenv("VORKA_CA_FILE", api.caFile().c_str(), 1);
    const auto key = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());

    tunnel::OpenVPNConfig config;
    config.vpnName = kLine;
    config.connectInfo = tunnel::TunnelConnectInfo{bed.value("BED_SERVER_ADDR"), bed.value("BED_USER")};
    config.appName = "VORKA";
    config.bundleID = kBundle;
    config.baseURL = api.baseURL();
    config.cryptionKey = std::string(key.begin(), key.end());
    config.isSystemextension = true;
    config.secAutoConnect = 10;
    config.isDebugMode = true; // the phase markers are debug lines

    // The settings really applied, as in production.
    test::VpndTestBed vpnd({{"--provider", PROVIDER_PATH},
                            {"--resolv-conf", bed.value("BED_RESOLV_CONF")},
                            {"--message-timeout-ms", "3000"},
                            {"--stop-grace-ms", "8000"},
                            {"--api-base-url", api.baseURL()}},
                           logPath);
    auto client = std::make_shared<netext::VpndClient>(vpnd.socketPath());
    const std::string handoffFolder = client->handoffFolder();
    tunnel::OpenVPNService service(config, client);
    service.waitForInitialLoad();
    service.setupProfile(config);

    const std::vector<std::string> markers = {"OpenVPN Prev Connect Loop Status", "[Log] 🟣 restart",
                                              "[Log] 🔄 연결 시도", "handleEvent: CONNECTED"};
    std::vector<double> total, startup, versionAndWait, api_, engine, bare, ratios;
    long vpndRss = 0, vpndHwm = 0, providerRss = 0, providerHwm = 0;
    for (int run = 0; run < runs; ++run) {
        tunnel::KeychainStorage app(handoffFolder);
        app.configure("VORKA", std::string("group.") + kBundle, key, false);
        app.saveRefreshToken(api.issueRefreshToken("main01"));

        const std::size_t offset = fs::exists(logPath) ? fs::file_size(logPath) : 0;
        const auto t0 = Steady::now();
        service.start();
        auto seen = watchLog(logPath, offset, markers, 30s);
        if (seen.size() != markers.size()) {
            std::cerr << "run " << run << ": the tunnel did not come up; see " << logPath << "\n";
            return 1;
        }
        total.push_back(msSince(t0, seen[markers[3]]));
        startup.push_back(msSince(t0, seen[markers[0]]));
        versionAndWait.push_back(msSince(seen[markers[0]], seen[markers[1]]));
        api_.push_back(msSince(seen[markers[1]], seen[markers[2]]));
        engine.push_back(msSince(seen[markers[2]], seen[markers[3]]));

        const int provider = firstChild(vpnd.pid());
        vpndRss = std::max(vpndRss, statusField(vpnd.pid(), "VmRSS"));
        vpndHwm = std::max(vpndHwm, statusField(vpnd.pid(), "VmHWM"));
        providerRss = std::max(providerRss, statusField(provider, "VmRSS"));
        providerHwm = std::max(providerHwm, statusField(provider, "VmHWM"));

        service.sendMessage(tunnel::OpenVPNMessageRequest::kill);
        for (int i = 0;
             i < 500 && service.current()->connection().status() != netext::VPNStatus::disconnected; ++i)
            std::this_thread::sleep_for(10ms);

        // Interleaved, and watched the same way (its log file polled as often), so that a drift
        // of the machine touches both alike.
        bare.push_back(bareConnectMs(bed, work));
        ratios.push_back((total.back() - kVersionWaitMs) / bare.back());
    }

    const double stack = median(total);
    std::printf("OpenVPN stack, %d runs, medians in ms\n", runs);
    std::printf("  start request -> CONNECTED        %8.1f\n", stack);
    std::printf("    provider up (fork, exec, start) %8.1f\n", median(startup));
    std::printf("    version call + fixed wait       %8.1f  (fixed wait %.0f)\n", median(versionAndWait),
                kVersionWaitMs);
    std::printf("    connect loop API calls          %8.1f\n", median(api_));
    std::printf("    openvpn to CONNECTED            %8.1f\n", median(engine));
    std::printf("  without the fixed wait            %8.1f\n", stack - kVersionWaitMs);
    std::printf("  bare openvpn to Initialization    %8.1f\n", median(bare));
    std::printf("  (stack - fixed wait) / bare       %8.2f  (median of the pairs)\n", median(ratios));
    std::printf("memory while connected, kB: vpnd VmRSS %ld VmHWM %ld; provider VmRSS %ld VmHWM %ld\n",
                vpndRss, vpndHwm, providerRss, providerHwm);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
