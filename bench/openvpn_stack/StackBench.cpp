// The whole OpenVPN stack in the namespace bed (root): time from the app's start request to vpnd's
// "connected" event (openvpn CONNECTED, its settings applied) through vorka-vpnd and
// vorka-provider, split into the provider's fixed wait
// after the version call and the rest, next to a bare openvpn client on the same profile; and the
// resident memory of vpnd and the provider while the tunnel is up. Not part of the test run.
//   vorka-openvpn-stack-bench [RUNS] [--timeline]
// --timeline prints every line the daemon, the provider and openvpn logged in the last round, in
// ms from the start request.
#include "platform/netext/VpndClient.h"
#include "platform/process/ChildProcess.h"
#include "tests/e2e/StackBed.h"
#include "tests/support/LocalService.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/OpenVPNService.h"
#include "tunnel/store/KeychainStorage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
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

// Reads lines from a pipe as they come and notes when each arrived, so that both sides are timed
// by the same event: a line reaching this process, without polling a file.
class LineTap {
public:
    struct Line {
        Steady::time_point at;
        std::string text;
    };

    // Takes `fd`; reading ends when every writer has closed it.
    explicit LineTap(int fd) : fd_(fd), reader_([this] { run(); }) {}
    ~LineTap() {
        reader_.join();
        ::close(fd_);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

    // When each marker first appears in a line from index `from` on; what has not appeared by the
    // deadline is missing.
    std::map<std::string, Steady::time_point> waitFor(const std::vector<std::string>& markers,
                                                      std::size_t from, std::chrono::seconds timeout) {
        std::map<std::string, Steady::time_point> seen;
        const auto deadline = Steady::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            for (; from < lines_.size(); ++from)
                for (const auto& m : markers)
                    if (!seen.count(m) && lines_[from].text.find(m) != std::string::npos)
                        seen[m] = lines_[from].at;
            if (seen.size() == markers.size() || ended_) return seen;
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return seen;
        }
    }

    std::vector<Line> linesFrom(std::size_t from) const {
        std::lock_guard lock(mutex_);
        return {lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())), lines_.end()};
    }

private:
    void run() {
        std::string buffer;
        char chunk[16384];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            const auto now = Steady::now();
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                lines_.push_back({now, buffer.substr(0, end)});
                buffer.erase(0, end + 1);
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    bool ended_ = false;
    std::thread reader_;
};

// A bare client on the same profile: openvpn sets up the device and routes itself. Timed like the
// stack, from its start to its line that the tunnel is up reaching this process through a pipe.
double bareConnectMs(test::TunnelBed& bed, std::vector<std::string>* timeline) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return -1;
    const auto start = Steady::now();
    const auto child = process::spawn({{"/usr/sbin/openvpn", "--config", bed.value("BED_PROFILE"),
                                        "--auth-user-pass", bed.value("BED_PASSWORD_FILE")},
                                       std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                       {{1, output[1]}, {2, output[1]}}});
    ::close(output[1]);
    double elapsed = -1;
    {
        LineTap tap(output[0]);
        const std::string up = "Initialization Sequence Completed";
        const auto seen = tap.waitFor({up}, 0, 30s);
        if (seen.count(up)) elapsed = msSince(start, seen.at(up));
        ::kill(child.pid, SIGTERM);
        if (timeline) {
            timeline->clear();
            for (const auto& line : tap.linesFrom(0)) {
                char at[32];
                std::snprintf(at, sizeof at, "%9.2f  ", msSince(start, line.at));
                timeline->push_back(at + line.text);
            }
        }
    }
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.pidFd);
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool timeline = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--timeline")
            timeline = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    if (auto reason = test::TunnelBed::unavailableReason(); !reason.empty()) {
        std::cerr << "stack bench: " << reason << "\n";
        return 1;
    }
    // No journal, so the provider's log reaches our pipe.
    std::optional<test::StackBed> stackBed;
    try {
        stackBed.emplace();
    } catch (const std::exception& e) {
        std::cerr << "stack bench: " << e.what() << "\n";
        return 1;
    }
    test::TunnelBed& bed = stackBed->bed();
    // vpnd and its children log into a pipe that this process reads as the lines come.
    const std::string logPath = stackBed->logPath();
    if (::mkfifo(logPath.c_str(), 0600) != 0) {
        std::cerr << "stack bench: mkfifo: " << std::strerror(errno) << "\n";
        return 1;
    }
    LineTap log(::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
    for (auto& line : state["lines"])
        if (line["subId"] == kLine) line["connect"] = stackBed->connectData();
    test::LocalService api(state);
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

    // The settings really applied (addresses, routes, the bed's resolver file), as in production.
    test::VpndTestBed vpnd(stackBed->vpndOptions(api), logPath);
    auto client = std::make_shared<netext::VpndClient>(vpnd.socketPath());
    // The clock stops where the app learns of it: vpnd's connected event.
    std::mutex connectedMutex;
    std::condition_variable connectedChanged;
    std::optional<Steady::time_point> connectedAt;
    client->setStatusHandler([&](const std::string&, const netext::VpndClient::Status& status) {
        if (status.status != netext::VPNStatus::connected) return;
        const auto now = Steady::now();
        std::lock_guard lock(connectedMutex);
        if (!connectedAt) connectedAt = now;
        connectedChanged.notify_all();
    });
    const std::string handoffFolder = client->handoffFolder();
    tunnel::OpenVPNService service(config, client);
    service.profile().loadAll();
    service.setupProfile(config);

    const std::vector<std::string> markers = {"OpenVPN Prev Connect Loop Status", "[Log] 🟣 restart",
                                              "[Log] 🔄 연결 시도", "handleEvent: CONNECTED"};
    std::vector<double> total, startup, versionAndWait, api_, engine, published, bare, ratios, own;
    long vpndRss = 0, vpndHwm = 0, providerRss = 0, providerHwm = 0;
    std::vector<LineTap::Line> lastRound;
    std::vector<std::string> bareRound;
    Steady::time_point lastStart;
    for (int run = 0; run < runs; ++run) {
        tunnel::KeychainStorage app(handoffFolder);
        app.configure("VORKA", std::string("group.") + kBundle, key, false);
        app.saveRefreshToken(api.issueRefreshToken("main01"));

        const std::size_t offset = log.size();
        {
            std::lock_guard lock(connectedMutex);
            connectedAt.reset();
        }
        const auto t0 = Steady::now();
        service.start();
        auto seen = log.waitFor(markers, offset, 30s);
        std::optional<Steady::time_point> connected;
        {
            std::unique_lock lock(connectedMutex);
            connectedChanged.wait_for(lock, 30s, [&] { return connectedAt.has_value(); });
            connected = connectedAt;
        }
        if (seen.size() != markers.size() || !connected) {
            std::cerr << "run " << run << ": the tunnel did not come up; the log:\n";
            for (const auto& line : log.linesFrom(offset))
                std::cerr << line.text << "\n";
            return 1;
        }
        total.push_back(msSince(t0, *connected));
        startup.push_back(msSince(t0, seen[markers[0]]));
        versionAndWait.push_back(msSince(seen[markers[0]], seen[markers[1]]));
        api_.push_back(msSince(seen[markers[1]], seen[markers[2]]));
        engine.push_back(msSince(seen[markers[2]], seen[markers[3]]));
        published.push_back(msSince(seen[markers[3]], *connected));

        const int provider = firstChild(vpnd.pid());
        vpndRss = std::max(vpndRss, statusField(vpnd.pid(), "VmRSS"));
        vpndHwm = std::max(vpndHwm, statusField(vpnd.pid(), "VmHWM"));
        providerRss = std::max(providerRss, statusField(provider, "VmRSS"));
        providerHwm = std::max(providerHwm, statusField(provider, "VmHWM"));

        service.sendMessage(tunnel::OpenVPNMessageRequest::kill);
        for (int i = 0;
             i < 500 && service.current()->connection().status() != netext::VPNStatus::disconnected; ++i)
            std::this_thread::sleep_for(10ms);
        if (timeline) {
            lastRound = log.linesFrom(offset);
            lastStart = t0;
        }

        // Interleaved, and timed the same way (its output read through a pipe as it comes), so
        // that a drift of the machine touches both alike.
        bare.push_back(bareConnectMs(bed, timeline ? &bareRound : nullptr));
        ratios.push_back((total.back() - kVersionWaitMs) / bare.back());
        own.push_back(total.back() - kVersionWaitMs - bare.back());
    }

    if (timeline) {
        std::printf("last round, ms from the start request:\n");
        for (const auto& line : lastRound)
            std::printf("%9.2f  %s\n", msSince(lastStart, line.at), line.text.c_str());
        std::printf("bare openvpn in the last round, ms from its start:\n");
        for (const auto& line : bareRound)
            std::printf("%s\n", line.c_str());
    }
    const double stack = median(total);
    std::printf("OpenVPN stack, %d runs, medians in ms\n", runs);
    std::printf("  start request -> connected event  %8.1f\n", stack);
    std::printf("    provider up (fork, exec, start) %8.1f\n", median(startup));
    std::printf("    version call + fixed wait       %8.1f  (fixed wait %.0f)\n", median(versionAndWait),
                kVersionWaitMs);
    std::printf("    connect loop API calls          %8.1f\n", median(api_));
    std::printf("    openvpn to CONNECTED            %8.1f\n", median(engine));
    std::printf("    CONNECTED -> connected event    %8.1f\n", median(published));
    std::printf("  without the fixed wait            %8.1f\n", stack - kVersionWaitMs);
    std::printf("  bare openvpn to Initialization    %8.1f\n", median(bare));
    std::printf("  (stack - fixed wait) / bare       %8.2f  (median of the pairs)\n", median(ratios));
    std::printf("  stack - fixed wait - bare         %8.1f  (median of the pairs)\n", median(own));
    std::printf("memory while connected, kB: vpnd VmRSS %ld VmHWM %ld; provider VmRSS %ld VmHWM %ld\n",
                vpndRss, vpndHwm, providerRss, providerHwm);
    client->setStatusHandler(nullptr);
    return 0;
}
