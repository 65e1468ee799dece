/*
 * Runs bed.sh to make and remove the network bed, loads the values it writes into a map, and moves
 * the calling thread in and out of the client's network namespace. The free functions look at the
 * result through `ip`, /proc and inotify; those that ask `ip` about routes, addresses or links
 * answer for the namespace the calling thread is in. start() comes before enterClient(), profile()
 * and password(), which look up values it loads, and stop() leaves the client namespace before the
 * bed is taken down.
 */
#include "tests/e2e/TunnelBed.h"

#include "platform/net/CommandRunner.h"
#include "platform/net/RoutingTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {

// A file that is missing or cannot be opened reads as an empty string, which processGone() and the
// search by command rely on.
std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Watches the folder, not the file: a watch on the file follows its inode and would miss another
// file renamed over it. The path needs a slash, since the folder is what stands before the last
// one.
FileVersions::FileVersions(std::string path)
    : path_(std::move(path)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    const auto slash = path_.rfind('/');
    const std::string folder = path_.substr(0, slash), name = path_.substr(slash + 1);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot watch " + folder);
    }
    thread_ = std::jthread([this, name](std::stop_token stop) {
        alignas(inotify_event) char buffer[8192];
        while (!stop.stop_requested()) {
            pollfd ready{fd_, POLLIN, 0};
            // The 50 ms limit lets the loop notice a stop request when no event arrives.
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            bool changed = false;
            // One read can return several events, each a header followed by `len` bytes of padded
            // name, so the step is the sum of both. A failed read gives -1 and skips the loop.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                changed = changed || (event->len > 0 && name == event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!changed) continue;
            // Read before the lock is taken, so seen() never waits for file access. Events that
            // arrive in one batch yield one version.
            const std::string text = readTextFile(path_);
            std::lock_guard lock(mutex_);
            versions_.push_back(text);
        }
    });
}

FileVersions::~FileVersions() {
    // The thread polls and reads fd_, so it is joined before the descriptor is closed.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> FileVersions::seen() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

void privateMounts() {
    // Private propagation, set recursively from the root, keeps the tmpfs mounted below from
    // spreading to the host where its mounts are shared.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error("cannot make private mounts");
    if (std::filesystem::exists("/run/systemd/journal") &&
        ::mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, "mode=755") != 0)
        throw std::runtime_error("cannot hide the journal");
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last check after the deadline catches a condition that came true during the final sleep,
    // and means a zero timeout still tests once.
    return condition();
}

namespace {
// Puts the program and its JSON switch in front, so {"-4", "route", "show"} runs as `/usr/sbin/ip
// -j -4 route show`. A failing command, unreadable JSON or a result that is no array all become an
// empty array, so callers can loop without checking.
nlohmann::json ipJson(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/sbin/ip", "-j"});
    std::string output;
    if (TunnelBed::run(arguments, &output) != 0) return nlohmann::json::array();
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}
} // namespace

std::vector<std::string> routeDestinations(const std::string& device) {
    std::vector<std::string> arguments{"-4", "route", "show"};
    if (!device.empty()) arguments.insert(arguments.end(), {"dev", device});
    std::vector<std::string> out;
    for (const auto& route : ipJson(arguments))
        if (route.is_object() && route.contains("dst")) out.push_back(route["dst"].get<std::string>());
    return out;
}

std::vector<std::string> ipv4Addresses(const std::string& device) {
    std::vector<std::string> out;
    for (const auto& link : ipJson({"-4", "addr", "show", "dev", device}))
        for (const auto& address : link.value("addr_info", nlohmann::json::array()))
            out.push_back(address.value("local", "") + "/" + std::to_string(address.value("prefixlen", 0)));
    return out;
}

// A route through eth0 with no gateway gives "eth0"; with one, " via " and the gateway follow.
std::string wayTo(const std::string& address, const std::string& uid) {
    std::vector<std::string> arguments{"route", "get", address};
    if (!uid.empty()) arguments.insert(arguments.end(), {"uid", uid});
    const auto found = ipJson(arguments);
    if (found.empty() || !found[0].is_object()) return "none";
    const auto& route = found[0];
    return route.value("dev", "") + (route.contains("gateway") ? " via " + route.value("gateway", "") : "");
}

// Joins rules then routes, IPv4 before IPv6, in a fixed order, so two snapshots can be compared as
// plain strings.
std::string policyRouting() {
    std::string out;
    for (const char* family : {"-4", "-6"}) {
        std::string text;
        TunnelBed::run({"/usr/sbin/ip", family, "rule", "show"}, &text);
        out += text;
        // A table the kernel has not had yet is no difference from an empty one.
        if (TunnelBed::run(
                {"/usr/sbin/ip", family, "route", "show", "table", std::to_string(net::kTunnelTable)},
                &text) == 0)
            out += text;
    }
    return out;
}

// `ip` fails for an unknown device, which ipJson() turns into an empty array.
bool linkExists(const std::string& device) {
    return !ipJson({"link", "show", "dev", device}).empty();
}

std::vector<int> namespaceProcesses(const std::string& netns) {
    std::string pids;
    TunnelBed::run({"/usr/sbin/ip", "netns", "pids", netns}, &pids);
    std::istringstream list(pids);
    std::vector<int> out;
    for (int pid; list >> pid;)
        out.push_back(pid);
    return out;
}

// The kernel cuts comm to 15 characters, so a longer `command` never matches. A process that ends
// after the listing reads as empty and is left out.
std::vector<int> namespaceProcesses(const std::string& netns, const std::string& command) {
    std::vector<int> out;
    for (int pid : namespaceProcesses(netns))
        if (readTextFile("/proc/" + std::to_string(pid) + "/comm") == command + "\n") out.push_back(pid);
    return out;
}

// Call it while the bed is up and keep the result for expectNothingLeft(): once a namespace is
// removed, its processes can no longer be listed by its name.
std::vector<int> bedProcesses(const std::vector<std::string>& namespaces) {
    std::vector<int> pids;
    for (const auto& ns : namespaces) {
        EXPECT_TRUE(std::filesystem::exists("/run/netns/" + ns)) << ns;
        const auto in = namespaceProcesses(ns);
        pids.insert(pids.end(), in.begin(), in.end());
    }
    EXPECT_FALSE(pids.empty()) << "nothing runs in the bed";
    return pids;
}

void expectNothingLeft(const std::vector<std::string>& namespaces, const std::vector<int>& pids,
                       const std::string& folder) {
    for (const auto& ns : namespaces)
        EXPECT_FALSE(std::filesystem::exists("/run/netns/" + ns)) << ns;
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    // Each process gets waitFor()'s default 30 seconds, as a killed one may take a moment to go.
    for (int pid : pids)
        EXPECT_TRUE(waitFor([&] { return processGone(pid); })) << pid;
}

bool processGone(int pid) {
    const std::string status = readTextFile("/proc/" + std::to_string(pid) + "/status");
    // The leading newline ties the match to the start of a line. A zombie keeps its /proc entry
    // until its parent reaps it, so waiting for the entry to vanish could time out.
    return status.empty() || status.find("\nState:\tZ") != std::string::npos;
}

std::string TunnelBed::unavailableReason() {
    if (::geteuid() != 0) return "the tunnel bed needs root (network namespaces, TUN devices)";
    if (::access("/usr/sbin/openvpn", X_OK) != 0) return "openvpn is not installed";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
    if (::access("/usr/sbin/ip", X_OK) != 0) return "iproute2 is not installed";
    return {};
}

// The process ID keeps test processes running at once apart: process 1234 gets the name vk1234 and
// the folder /tmp/vorka-bed-1234.
TunnelBed::TunnelBed()
    : name_("vk" + std::to_string(::getpid())), directory_("/tmp/vorka-bed-" + std::to_string(::getpid())) {}

TunnelBed::~TunnelBed() {
    try {
        stop();
    } catch (...) {
    }
}

int TunnelBed::run(const std::vector<std::string>& argv, std::string* output) {
    auto result = net::ProcessCommandRunner().run(argv);
    if (output) *output = result.output;
    return result.exitCode;
}

void TunnelBed::script(const std::string& command, const std::string& variant) {
    std::string output;
    std::vector<std::string> argv{"/usr/bin/bash", VORKA_BED_SCRIPT, command, name_, directory_};
    if (!variant.empty()) argv.push_back(variant);
    if (run(argv, &output) != 0) throw std::runtime_error("bed.sh " + command + " failed: " + output);
}

void TunnelBed::start(const std::string& variant) {
    script("start", variant);
    started_ = true;
    std::istringstream lines(readTextFile(directory_ + "/bed.env"));
    std::string line;
    // Splits at the first equals sign, so A=b=c stores "b=c" under A; lines without one are
    // skipped.
    while (std::getline(lines, line))
        if (auto equals = line.find('='); equals != std::string::npos)
            values_[line.substr(0, equals)] = line.substr(equals + 1);
}

void TunnelBed::stop() {
    leaveClient();
    if (!started_) return;
    // Cleared before the script runs, so if that throws, the destructor's own stop() does not run
    // it again.
    started_ = false;
    script("stop");
}

void TunnelBed::restartServer() {
    script("restart-server");
}

void TunnelBed::stopServer() {
    script("stop-server");
}

void TunnelBed::startServer() {
    script("start-server");
}

void TunnelBed::enterClient() {
    // Namespaces belong to threads, hence thread-self. Saved on the first entry only: a second one
    // would otherwise record the client namespace as the one to return to.
    if (originalNamespace_ < 0) originalNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open(("/run/netns/" + value("BED_CLIENT_NS")).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot enter the client namespace");
    }
    ::close(fd);
}

// Call it on the thread that entered, because setns() moves just the calling thread. Without an
// earlier entry it does nothing.
void TunnelBed::leaveClient() {
    if (originalNamespace_ < 0) return;
    ::setns(originalNamespace_, CLONE_NEWNET);
    ::close(originalNamespace_);
    originalNamespace_ = -1;
}

// Throws on an unknown key, so a value the chosen variant does not provide stops the test by name
// instead of passing on as an empty string.
const std::string& TunnelBed::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw std::runtime_error("the bed has no " + key);
    return it->second;
}

std::string TunnelBed::profile() const {
    return readTextFile(value("BED_PROFILE"));
}

std::string TunnelBed::password() const {
    std::string text = readTextFile(value("BED_PASSWORD_FILE"));
    auto first = text.find('\n');
    // Skips the first line: "user\nsecret\n" gives "secret". With no newline at all, npos + 1
    // wraps to 0 and the whole text is returned.
    std::string second = text.substr(first + 1);
    if (!second.empty() && second.back() == '\n') second.pop_back();
    return second;
}

} // namespace vorka::test
