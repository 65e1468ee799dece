// The OpenVPN tunnel end to end, driven as the app drives it: the app's OpenVPN service saves the
// profile and starts it through vorka-vpnd, which runs vorka-provider, which asks the local REST
// service for the line and runs openvpn against the bed's server. vpnd applies the network
// settings for real in the client namespace.
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "tests/e2e/StackBed.h"
#include "tests/support/LocalService.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/OpenVPNService.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <strings.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <tuple>

using namespace std::chrono_literals;
using namespace vorka;
using netext::VPNStatus;
using test::TunnelBed;
using test::waitFor;
using tunnel::OpenVPNMessageRequest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLine = "S1000001";
constexpr const char* kBundle = "app.vorka.client";
// Where the provider's adapter keeps its session folders.
constexpr const char* kRuntime = "/run/app.vorka.client.systemextension";

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Holds a process stopped (SIGSTOP) until released or gone.
class Stopped {
public:
    explicit Stopped(int pid) : pid_(pid), stopped_(::kill(pid, SIGSTOP) == 0) {}
    ~Stopped() { release(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool stopped() const { return stopped_; }
    void release() {
        if (stopped_) ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    int pid_;
    bool stopped_;
};

class OpenVPNStack : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::StackBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        stack_.emplace(variant_);
        // The provider's session folders, apart from the machine's and other tests'.
        fs::create_directories(kRuntime);
        ASSERT_EQ(::mount("tmpfs", kRuntime, "tmpfs", 0, "mode=700"), 0);
        networkBefore_ = network();
    }

    void TearDown() override {
        if (HasFailure() || std::getenv("VORKA_STACK_LOG"))
            std::cerr << "---- vpnd and provider log ----\n" << log() << "----\n";
        if (client_) client_->setStatusHandler(nullptr);
        service_.reset();
        client_.reset();
        vpnd_.reset();
        api_.reset();
        stack_.reset();
    }

    // The local service hands out the bed's profile and credentials as the line's connect data.
    void serve(const std::string& profile, const std::string& password) {
        auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
        // Every line reaches the bed's server: a member may switch between them.
        for (auto& line : state["lines"])
            line["connect"] = stack_->connectData(profile, password);
        api_ = std::make_unique<test::LocalService>(state);
    }

    tunnel::OpenVPNConfig config() const {
        auto c = stack_->openVPNConfig(kLine, api_->baseURL(), key_);
        c.isDebugMode = true;
        return c;
    }

    // vpnd applies settings for real and writes the bed's resolver file; the app saves its
    // profile and starts it.
    void start(const std::string& profile, const std::string& password) {
        serve(profile, password);
        vpnd_ = std::make_unique<test::VpndTestBed>(stack_->vpndOptions(*api_), stack_->logPath());
        client_ = std::make_shared<netext::VpndClient>(vpnd_->socketPath());
        // The app hands the provider a refresh token in the folder vpnd made for this user.
        tunnel::KeychainStorage app(client_->handoffFolder());
        app.configure("VORKA", std::string("group.") + kBundle, key_, false);
        app.saveRefreshToken(api_->issueRefreshToken("main01"));
        client_->setStatusHandler([this](const std::string&, const netext::VpndClient::Status& status) {
            const auto now = std::chrono::steady_clock::now();
            // What the network looks like the moment vpnd calls the tunnel connected.
            std::optional<std::string> atConnected;
            if (status.status == VPNStatus::connected) atConnected = tunnelState();
            std::lock_guard lock(mutex_);
            statuses_.push_back({status.status, now});
            if (status.reason) reasons_.push_back(*status.reason);
            if (atConnected && !atConnected_) atConnected_ = atConnected;
            if (atConnected) everyConnected_.push_back(*atConnected);
        });
        service_ = std::make_unique<tunnel::OpenVPNService>(config(), client_);
        service_->profile().loadAll();
        service_->setupProfile(config());
        service_->start();
    }

    // vpnd calls the tunnel connected once openvpn is CONNECTED, its settings applied.
    void connect() {
        start(stack_->bed().profile(), stack_->bed().password());
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    }

    VPNStatus status() const { return service_->current()->connection().status(); }
    std::string statusText() const { return "vpnd status " + std::to_string(static_cast<int>(status())); }

    std::optional<std::string> message(OpenVPNMessageRequest request) {
        return service_->sendMessage(request);
    }

    std::string log() const { return stack_ ? stack_->log() : std::string(); }

    // The statuses vpnd reported since `since`, in order.
    std::vector<VPNStatus> statusesSince(std::chrono::steady_clock::time_point since) {
        std::lock_guard lock(mutex_);
        std::vector<VPNStatus> out;
        for (const auto& [reported, at] : statuses_)
            if (at >= since) out.push_back(reported);
        return out;
    }
    // When vpnd first reported `wanted` after `since`; none when it has not.
    std::optional<std::chrono::steady_clock::time_point>
    firstSince(VPNStatus wanted, std::chrono::steady_clock::time_point since) {
        std::lock_guard lock(mutex_);
        for (const auto& [reported, at] : statuses_)
            if (at >= since && reported == wanted) return at;
        return std::nullopt;
    }
    // vpnd reported reasserting after `since` and is connected again.
    bool reassertedAndBack(std::chrono::steady_clock::time_point since) {
        const auto all = statusesSince(since);
        return !all.empty() && all.back() == VPNStatus::connected &&
               std::find(all.begin(), all.end(), VPNStatus::reasserting) != all.end();
    }

    // The device that carries the default way out.
    static std::string tunnelDevice() {
        const std::string way = test::wayTo("198.51.100.1");
        return way.rfind("tun", 0) == 0 ? way : std::string();
    }
    // The way the main table's default takes now: the client's link, through the router.
    static std::string uplink() {
        std::string text;
        TunnelBed::run({"/usr/sbin/ip", "-j", "-4", "route", "show", "default"}, &text);
        const auto routes = nlohmann::json::parse(text, nullptr, false);
        if (!routes.is_array() || routes.empty() || !routes[0].is_object()) return "none";
        return routes[0].value("dev", "") + " via " + routes[0].value("gateway", "");
    }

    bool ping() const {
        return TunnelBed::run(
                   {"/usr/bin/ping", "-c", "1", "-W", "3", stack_->bed().value("BED_TUNNEL_SERVER")}) == 0;
    }

    // The bed's server answers nothing while it is held.
    Stopped holdServer() const {
        return Stopped(std::stoi(test::readTextFile(stack_->bed().value("BED_DIR") + "/server.pid")));
    }

    // The client's link goes, and with it every route through it.
    void linkDown() const {
        ASSERT_EQ(
            TunnelBed::run({"/usr/sbin/ip", "link", "set", stack_->bed().value("BED_CLIENT_IF"), "down"}), 0);
    }
    // The link comes back with its address, and the default route through it.
    void linkUp() const {
        ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "set", stack_->bed().value("BED_CLIENT_IF"), "up"}),
                  0);
        ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "route", "replace", "default", "via",
                                  stack_->bed().value("BED_GATEWAY")}),
                  0);
    }

    // The link goes until the provider has seen the network go (its `count`th time), and comes
    // back; returns once the provider has seen that too and asked for the restart.
    void flapSeen(size_t count = 1) {
        ASSERT_NO_FATAL_FAILURE(linkDown());
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "🔄 no network") >= count; }));
        ASSERT_NO_FATAL_FAILURE(linkUp());
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "[Log] 🔄 재연결 - ") >= count; }))
            << "the provider did not see the network come back";
    }

    // The tunnel's part of the network: its device's address and the default way through it, the
    // way to the server (and of openvpn's own sockets) by the uplink and the tunnel's resolver.
    std::string tunnelState() const {
        const std::string device = tunnelDevice();
        std::string out = "device:";
        if (!device.empty()) {
            for (const auto& address : test::ipv4Addresses(device))
                out += " " + address;
            out += " default";
        }
        out += "\nserver way: ";
        const std::string openvpn = std::to_string(openvpnUid());
        out += test::wayTo(stack_->bed().value("BED_SERVER_ADDR")) == uplink() &&
                       test::wayTo("198.51.100.1", openvpn) == uplink()
                   ? "uplink"
                   : "other";
        const auto resolver = test::readTextFile(stack_->bed().value("BED_RESOLV_CONF"));
        out += "\nresolver: ";
        out += resolver.find("nameserver " + stack_->bed().value("BED_DNS_SERVER")) != std::string::npos
                   ? "tunnel"
                   : "other";
        return out + "\n" + dnsFilter();
    }

    // Whether vpnd's DNS filter is in the kernel, as nft reads it.
    static std::string dnsFilter() {
        const bool held = TunnelBed::run({"/usr/sbin/nft", "list", "table", "inet", "vorka_dns"}) == 0;
        return std::string("dns filter: ") + (held ? "held" : "none");
    }
    // Whether vpnd's packet guard is in the kernel.
    static bool guardHeld() {
        return TunnelBed::run({"/usr/sbin/nft", "list", "table", "inet", "vorka_guard"}) == 0;
    }

    // Whether a UDP socket of this namespace belongs to `uid`.
    static bool udpSocketOf(uid_t uid) {
        std::istringstream lines(test::readTextFile("/proc/thread-self/net/udp"));
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 7; ++i) // up to "retrnsmt"; "uid" comes next
                fields >> field;
            unsigned owner = 0;
            if (fields >> owner && owner == uid) return true;
        }
        return false;
    }

    // openvpn's user, whose sockets never take the tunnel.
    static uid_t openvpnUid() {
        const passwd* user = ::getpwnam(VORKA_OPENVPN_USER);
        return user ? user->pw_uid : 0;
    }

    void expectTunnelUp() {
        const std::string device = tunnelDevice();
        ASSERT_FALSE(device.empty()) << "the default way is not the tunnel's";
        EXPECT_EQ(test::ipv4Addresses(device), std::vector<std::string>{"10.201.0.2/24"});
        EXPECT_EQ(test::wayTo(stack_->bed().value("BED_SERVER_ADDR")), uplink()) << "the server";
        EXPECT_EQ(test::wayTo("198.51.100.1", std::to_string(openvpnUid())), uplink()) << "openvpn's sockets";
        EXPECT_TRUE(contains(test::routeDestinations(stack_->bed().value("BED_CLIENT_IF")), "default"));
        const auto resolver = test::readTextFile(stack_->bed().value("BED_RESOLV_CONF"));
        EXPECT_NE(resolver.find("nameserver " + stack_->bed().value("BED_DNS_SERVER")), std::string::npos)
            << resolver;
        EXPECT_TRUE(ping()) << "no answer through the tunnel";
        EXPECT_EQ(sessionFolders().size(), 1u);
        EXPECT_EQ(records().size(), 1u);
    }

    // The provider's session folders (each holds a server profile with its keys while it lives).
    static std::vector<std::string> sessionFolders() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(kRuntime))
            out.push_back(entry.path().filename().string());
        return out;
    }

    // What a tunnel changes: the link's addresses, the routes, the resolver file and its backup.
    std::string network() const {
        std::string out = "addresses:";
        for (const auto& address : test::ipv4Addresses(stack_->bed().value("BED_CLIENT_IF")))
            out += " " + address;
        out += "\nroutes:";
        for (const auto& route : test::routeDestinations())
            out += " " + route;
        const std::string resolver = stack_->bed().value("BED_RESOLV_CONF");
        out += "\nresolver: " + test::readTextFile(resolver);
        out += "backup: " + std::string(fs::exists(resolver + ".vorka-saved") ? "yes" : "no") + "\n";
        return out + dnsFilter() + "\nguard: " + (guardHeld() ? "held" : "none") + "\n" +
               test::policyRouting();
    }

    // vpnd's records of applied settings.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(vpnd_->stateDir()))
            if (entry.path().filename().string().rfind("applied-", 0) == 0) out.push_back(entry.path());
        return out;
    }

    // Nothing of the tunnel is left once vpnd calls it disconnected.
    void expectCleanedUp() {
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::disconnected; })) << statusText();
        EXPECT_TRUE(waitFor(
            [&] { return test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "openvpn").empty(); },
            5s))
            << "openvpn still runs";
        EXPECT_TRUE(test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "vorka-provider").empty());
        EXPECT_FALSE(test::linkExists("tun0")) << "the TUN device is still there";
        EXPECT_EQ(test::routeDestinations(), stack_->routesBefore());
        EXPECT_TRUE(stack_->resolverRestored());
        EXPECT_EQ(network(), networkBefore_);
        EXPECT_TRUE(records().empty());
        EXPECT_TRUE(sessionFolders().empty()) << "the session folder with the server profile is left";
    }

    std::vector<std::string> reasons_; // told with a disconnected status, in order
    std::string variant_;              // of the bed
    std::optional<test::StackBed> stack_;
    std::string networkBefore_;
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    std::unique_ptr<test::LocalService> api_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::shared_ptr<netext::VpndClient> client_;
    std::unique_ptr<tunnel::OpenVPNService> service_;
    std::mutex mutex_;
    std::vector<std::pair<VPNStatus, std::chrono::steady_clock::time_point>> statuses_;
    std::optional<std::string> atConnected_;
    std::vector<std::string> everyConnected_; // the network at each "connected" of any profile
};

TEST_F(OpenVPNStack, ConnectsCarriesTrafficAndKillLeavesNothingBehind) {
    connect();
    expectTunnelUp();
    {
        // "Connected" comes once the tunnel carries traffic, not when its start was asked for. The
        // handler reads the network before recording it, so the app may see the status first.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex_);
            return atConnected_.has_value();
        }));
        std::lock_guard lock(mutex_);
        EXPECT_EQ(*atConnected_, "device: 10.201.0.2/24 default\nserver way: uplink\nresolver: tunnel\n"
                                 "dns filter: held");
    }
    EXPECT_EQ(message(OpenVPNMessageRequest::status), R"({"connecting":{"step":"done","count":0}})");
    const auto info = message(OpenVPNMessageRequest::connectInfo);
    ASSERT_TRUE(info);
    EXPECT_NE(info->find(stack_->bed().value("BED_USER")), std::string::npos);

    EXPECT_EQ(message(OpenVPNMessageRequest::kill), std::nullopt);
    expectCleanedUp();
}

TEST_F(OpenVPNStack, WrongPasswordEndsTheRunWithTheModuleError) {
    start(stack_->bed().profile(), "not the password");
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "🛑 계정정보 불일치") > 0; }))
        << statusText();
    expectCleanedUp();
    const auto text = log();
    EXPECT_EQ(occurrences(text, "🛑 계정정보 불일치"), 1u);
    // The error's details, logged right after the status took the module error.
    EXPECT_NE(text.find("[Log] !!!!🛑{"), std::string::npos);
    EXPECT_NE(text.find("message = AUTH_FAILED"), std::string::npos);
    // The session never came up: no network settings were applied.
    EXPECT_EQ(text.find("[vpnd:network] applied"), std::string::npos);
}

TEST_F(OpenVPNStack, ServerRestartReassertsOnceAndStopRestoresTheNetwork) {
    connect();
    const auto restarted = std::chrono::steady_clock::now();
    stack_->bed().restartServer();
    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(restarted); })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }));
    EXPECT_TRUE(ping());
    EXPECT_EQ(occurrences(log(), "---------------------- reconnecting 0 ----------------------"), 1u);
    // CONNECTED clears the count and ends the reconnect the status told of.
    EXPECT_EQ(message(OpenVPNMessageRequest::status), R"({"connecting":{"step":"done","count":0}})");
    // openvpn made its socket again as its own user, whose packets never take the tunnel.
    EXPECT_TRUE(udpSocketOf(openvpnUid()));
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

// Counts, on the router, the client's packets to `address` that arrive by the client's link:
// what leaves by the uplink outside the tunnel (the tunnel's own arrive addressed to the server).
class UplinkCounter {
public:
    UplinkCounter(const test::TunnelBed& bed, std::string address)
        : router_(bed.value("BED_ROUTER_NS")), address_(std::move(address)) {
        nft({"add", "table", "ip", kTable});
        nft({"add", "chain", "ip", kTable, "seen", "{ type filter hook prerouting priority 0; }"});
        nft({"add", "rule", "ip", kTable, "seen", "iifname", "vkr0", "ip", "daddr", address_, "counter"});
    }
    ~UplinkCounter() { nft({"delete", "table", "ip", kTable}); }
    long long packets() const {
        std::string text;
        TunnelBed::run(
            {"/usr/sbin/ip", "netns", "exec", router_, "/usr/sbin/nft", "list", "table", "ip", kTable},
            &text);
        const auto at = text.find("counter packets ");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + 16));
    }

private:
    static constexpr const char* kTable = "vorka_leak";
    void nft(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", router_, "/usr/sbin/nft"});
        EXPECT_EQ(TunnelBed::run(argv), 0) << argv[5];
    }
    std::string router_;
    std::string address_;
};

// The member's datagrams to `address`, `count` of them at once; how many the kernel took.
int sendBurst(const std::string& address, int count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    int taken = 0;
    for (int i = 0; i < count; ++i)
        if (::sendto(fd, "member", 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 6) ++taken;
    ::close(fd);
    return taken;
}

// Waits until the kernel tells that the link `name` is gone; false when it does not within 30 s.
bool linkDeleted(int fd, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type != RTM_DELLINK) continue;
            int size = static_cast<int>(IFLA_PAYLOAD(h));
            for (auto* a = IFLA_RTA(static_cast<ifinfomsg*>(NLMSG_DATA(h))); RTA_OK(a, size);
                 a = RTA_NEXT(a, size))
                if (a->rta_type == IFLA_IFNAME && name == static_cast<const char*>(RTA_DATA(a))) return true;
        }
    }
    return false;
}

// The server comes back with other settings: openvpn closes its device to open it again, which it
// cannot as its own user, and the tunnel ends. While the device is gone and the tunnel's settings
// still hold, the tunnel's table refuses the member's traffic: none of it leaves by the uplink.
TEST_F(OpenVPNStack, WhileOpenVPNsDeviceIsGoneNothingOfTheMembersLeavesByTheUplink) {
    connect();
    const std::string far = "198.51.100.1";
    UplinkCounter outside(stack_->bed(), far);
    const int links = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    ASSERT_EQ(::bind(links, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::ofstream(stack_->bed().value("BED_DIR") + "/server.conf", std::ios::app)
        << "push \"route 10.203.0.0 255.255.255.0\"\n";
    stack_->bed().restartServer();
    ASSERT_TRUE(linkDeleted(links, "tun0")) << "the device stayed";
    ::close(links);
    // At once, before the provider has seen openvpn end.
    sendBurst(far, 50);
    ASSERT_NE(test::policyRouting().find("32761"), std::string::npos) << "the tunnel ended before the burst";
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::disconnected; })) << statusText();
    EXPECT_EQ(outside.packets(), 0) << "member packets left by the uplink";
    expectCleanedUp();
}

// openvpn, by now its own user, does not answer its end (held stopped here, as a hung one would
// be): it is killed all the same, though the provider may not signal another user's process as
// itself (vpnd's unit bounds CAP_KILL out), and the member is told.
TEST_F(OpenVPNStack, AnOpenVPNThatDoesNotAnswerItsEndIsKilledAndTheMemberTold) {
    connect();
    const std::string ns = stack_->bed().value("BED_CLIENT_NS");
    const auto openvpn = test::namespaceProcesses(ns, "openvpn");
    ASSERT_EQ(openvpn.size(), 1u);
    const std::string state = test::readTextFile("/proc/" + std::to_string(openvpn[0]) + "/status");
    ASSERT_NE(state.find("\nUid:\t" + std::to_string(openvpnUid()) + "\t"), std::string::npos)
        << "openvpn is not its own user";
    ASSERT_EQ(::kill(openvpn[0], SIGSTOP), 0);
    service_->stop();
    const bool told = waitFor([&] { return status() == VPNStatus::disconnected; }, 30s);
    const bool gone = waitFor([&] { return test::namespaceProcesses(ns, "openvpn").empty(); }, 10s);
    if (!gone) ::kill(openvpn[0], SIGKILL); // the test's own clean-up: it holds CAP_KILL
    EXPECT_TRUE(told) << statusText();
    EXPECT_TRUE(gone) << "openvpn outlived the tunnel's end";
    if (told && gone) expectCleanedUp();
}

// Another program removes openvpn's device, or tells openvpn to start over (SIGHUP), which as its
// own user it cannot: neither is waited out. The tunnel ends at once, nothing of it is left, and
// the member is told what happened, not openvpn's last line.
TEST_F(OpenVPNStack, ADeviceRemovedOrASighupEndsTheTunnelSayingWhatHappened) {
    const std::string ns = stack_->bed().value("BED_CLIENT_NS");
    const struct Row {
        const char* name;
        std::function<void()> act;
        const char* told;
    } rows[] = {
        {"ip link del tun0",
         [] {
             ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "del", "tun0"}), 0);
         },
         "openvpn's device tun0 was removed by another program"},
        {"a SIGHUP to openvpn",
         [&] {
             const auto openvpn = test::namespaceProcesses(ns, "openvpn");
             ASSERT_EQ(openvpn.size(), 1u);
             ASSERT_EQ(::kill(openvpn[0], SIGHUP), 0);
         },
         "after another program told it to restart (SIGHUP)"},
    };
    size_t connects = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (connects++ == 0) {
            connect();
        } else {
            service_->start();
            ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
        }
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= connects; }));
        const size_t told = [&] {
            std::lock_guard lock(mutex_);
            return reasons_.size();
        }();
        ASSERT_NO_FATAL_FAILURE(row.act());
        // At once: openvpn's own ping-restart, minutes away, is not what ends it.
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::disconnected; }, 15s)) << statusText();
        {
            std::lock_guard lock(mutex_);
            ASSERT_GT(reasons_.size(), told);
            EXPECT_NE(reasons_.back().find(row.told), std::string::npos) << reasons_.back();
            EXPECT_EQ(reasons_.back().find("Use --help"), std::string::npos) << reasons_.back();
        }
        expectCleanedUp();
    }
}

// Another program removes the tunnel's rules and its table's routes (systemd-networkd at any
// reconfigure): vpnd puts them back at once, with a log line, and the member stays connected.
// While they cannot be put back (its device set down) the member reads "reasserting", and
// "connected" again once all is back.
TEST_F(OpenVPNStack, RoutingAnotherProgramRemovesIsPutBackAndReassertingWhileItCannotBe) {
    connect();
    const std::string held = test::policyRouting();
    const auto removed = std::chrono::steady_clock::now();
    const std::string batch = stack_->folder().string() + "/removal";
    std::ofstream(batch) << "rule del pref 32760\nrule del pref 32761\nroute del default table 30315\n"
                         << "route del throw " << stack_->bed().value("BED_SERVER_ADDR") << " table 30315\n";
    ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "-batch", batch}), 0);
    ASSERT_TRUE(waitFor([&] { return test::policyRouting() == held; })) << test::policyRouting();
    EXPECT_TRUE(
        waitFor([&] { return log().find("put back what another program removed") != std::string::npos; }));
    EXPECT_FALSE(firstSince(VPNStatus::reasserting, removed)) << "all of it could be put back";
    expectTunnelUp();

    const auto down = std::chrono::steady_clock::now();
    ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "set", "tun0", "down"}), 0);
    ASSERT_TRUE(waitFor([&] { return firstSince(VPNStatus::reasserting, down).has_value(); }))
        << statusText();
    EXPECT_NE(log().find("cannot put back what the tunnel needs"), std::string::npos);
    ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "set", "tun0", "up"}), 0);
    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(down); })) << statusText();
    EXPECT_EQ(test::policyRouting(), held);
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
    // The device going at the tunnel's end is no loss to report.
    EXPECT_EQ(occurrences(log(), "cannot put back what the tunnel needs"), 1u) << log();
}

// A member's process (not root, as the app's side runs) sends datagrams to `address` every 10 ms
// for `span`, each stamped with its sequence number (from 1) after "member"; how many the kernel
// took. After each send, and before the next, `afterEach` is called with its number: the sender
// waits for it, so what `afterEach` reads was read after that datagram went and before the next.
int memberSendsFor(const std::string& address, std::chrono::milliseconds span,
                   const std::function<void(uint32_t)>& afterEach = {}) {
    int sent[2], go[2];
    if (::pipe2(sent, O_CLOEXEC) != 0) return -1;
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(sent[0]);
        ::close(sent[1]);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(sent[0]);
        ::close(go[1]);
        int32_t taken = -1;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            taken = 0;
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
            char more = 1;
            for (uint32_t sequence = 1; more; ++sequence) {
                char datagram[10] = {'m', 'e', 'm', 'b', 'e', 'r'};
                const uint32_t stamp = htonl(sequence);
                std::memcpy(datagram + 6, &stamp, sizeof stamp);
                if (::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) == sizeof datagram)
                    ++taken;
                if (::write(sent[1], &sequence, sizeof sequence) != sizeof sequence ||
                    ::read(go[0], &more, 1) != 1)
                    break;
                if (more) {
                    const timespec pause{0, 10'000'000};
                    ::nanosleep(&pause, nullptr);
                }
            }
        }
        const uint32_t end = 0;
        [[maybe_unused]] auto closing = ::write(sent[1], &end, sizeof end);
        [[maybe_unused]] auto written = ::write(sent[1], &taken, sizeof taken);
        ::_exit(0);
    }
    ::close(sent[1]);
    ::close(go[0]);
    const auto end = std::chrono::steady_clock::now() + span;
    uint32_t sequence = 0;
    while (::read(sent[0], &sequence, sizeof sequence) == sizeof sequence && sequence != 0) {
        if (afterEach) afterEach(sequence);
        const char more = std::chrono::steady_clock::now() < end ? 1 : 0;
        if (::write(go[1], &more, 1) != 1) break;
    }
    int32_t taken = -1;
    [[maybe_unused]] auto got = ::read(sent[0], &taken, sizeof taken);
    ::close(sent[0]);
    ::close(go[1]);
    ::waitpid(child, nullptr, 0);
    return taken;
}

// The member's stamped datagrams to `address` as the router receives them by the client's link,
// read from a packet socket on that link in the router's namespace: which of them left by the
// uplink, by sequence number.
class UplinkCapture {
public:
    UplinkCapture(const test::TunnelBed& bed, const std::string& address) {
        ::inet_pton(AF_INET, address.c_str(), &address_);
        const std::string ns = "/run/netns/" + bed.value("BED_ROUTER_NS");
        // Only this thread enters the router's namespace; the socket stays of it.
        std::thread([&] {
            const int at = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
            if (at < 0) return;
            if (::setns(at, CLONE_NEWNET) == 0) {
                fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP));
                sockaddr_ll link{};
                link.sll_family = AF_PACKET;
                link.sll_protocol = htons(ETH_P_IP);
                link.sll_ifindex = static_cast<int>(::if_nametoindex("vkr0"));
                if (fd_ >= 0 && (link.sll_ifindex == 0 ||
                                 ::bind(fd_, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)) {
                    ::close(fd_);
                    fd_ = -1;
                }
            }
            ::close(at);
        }).join();
        if (fd_ < 0) return;
        // Only IPv4 UDP to the address reaches the socket: the tunnel's own traffic could fill it.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(address_.s_addr), 0, 3),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        ::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
        const int room = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        drain(); // whatever came before the filter
        stamps_.clear();
    }
    ~UplinkCapture() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }

    // The sequence numbers of the member's datagrams that arrived, once `count` of them have (as
    // the router's counter counts them; a tap on the link sees each before the counter does).
    std::vector<uint32_t> sequences(long long count) {
        waitFor([&] {
            drain();
            return static_cast<long long>(stamps_.size()) >= count;
        });
        return stamps_;
    }

private:
    void drain() {
        unsigned char packet[2048];
        for (;;) {
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0) return;
            if (from.sll_pkttype == PACKET_OUTGOING || n < 20) continue;
            const size_t header = (packet[0] & 0x0f) * 4u;
            in_addr to{};
            std::memcpy(&to, packet + 16, sizeof to);
            if ((packet[0] >> 4) != 4 || packet[9] != IPPROTO_UDP || to.s_addr != address_.s_addr ||
                static_cast<size_t>(n) < header + 8 + 10 ||
                std::memcmp(packet + header + 8, "member", 6) != 0)
                continue;
            uint32_t stamp = 0;
            std::memcpy(&stamp, packet + header + 8 + 6, sizeof stamp);
            stamps_.push_back(ntohl(stamp));
        }
    }

    in_addr address_{};
    int fd_ = -1;
    std::vector<uint32_t> stamps_;
};

// What another program does to a connected tunnel, and how the tunnel is whole again afterwards.
struct GuardRow {
    const char* name;
    std::vector<std::string> change; // an ip or nft command line; {gw}, {uplink}, {server}, {dns} filled in
    enum class Whole { routing, tables, told, killed } whole;
    bool toDns = false;            // the member sends to the tunnel's DNS server, not the far address
    std::vector<std::string> undo; // takes out what the other program left that is not the tunnel's
};

void PrintTo(const GuardRow& row, std::ostream* out) {
    *out << row.name;
}

class OpenVPNStackGuard : public OpenVPNStack, public ::testing::WithParamInterface<GuardRow> {
protected:
    std::vector<std::string> filled(std::vector<std::string> argv) const {
        const auto& bed = stack_->bed();
        for (auto& arg : argv)
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"{gw}", bed.value("BED_GATEWAY")},
                  {"{uplink}", bed.value("BED_CLIENT_IF")},
                  {"{server}", bed.value("BED_SERVER_ADDR")},
                  {"{dns}", bed.value("BED_DNS_SERVER")}})
                if (const auto at = arg.find(key); at != std::string::npos)
                    arg.replace(at, key.size(), value);
        return argv;
    }
};

// Whatever another program does to the connected tunnel's routing, to nftables or to vpnd, none of
// the member's packets to an address only the tunnel carries leaves by the uplink (counted on the
// router), and the tunnel is whole again or the member told. The guard goes with the tunnel.
TEST_P(OpenVPNStackGuard, NoMemberPacketLeavesByTheUplinkAndTheTunnelIsWholeAgainOrTheMemberTold) {
    const GuardRow& row = GetParam();
    connect();
    ASSERT_TRUE(guardHeld()) << "no packet guard while connected";
    const std::string held = test::policyRouting();
    const std::string target = row.toDns ? stack_->bed().value("BED_DNS_SERVER") : "198.51.100.1";
    UplinkCounter outside(stack_->bed(), target);
    UplinkCapture captured(stack_->bed(), target);
    ASSERT_TRUE(captured.open()) << "no packet socket on the router's side of the client's link";
    const int tunnelPid = [&] {
        const auto pids = test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "openvpn");
        return pids.empty() ? -1 : pids.front();
    }();
    // The member sends before the change, and at once and for a while after it: the window a
    // repair would leave. Their status is read after each datagram and before the next, as they
    // read it; the change comes between two datagrams.
    constexpr uint32_t kBefore = 10;
    std::chrono::steady_clock::time_point changed;
    int changeResult = -1;
    std::map<uint32_t, VPNStatus> readAfter;
    memberSendsFor(target, 1600ms, [&](uint32_t sequence) {
        if (sequence == kBefore) {
            changed = std::chrono::steady_clock::now();
            changeResult = row.whole == GuardRow::Whole::killed ? ::kill(vpnd_->pid(), SIGKILL)
                                                                : TunnelBed::run(filled(row.change));
        }
        readAfter[sequence] = status();
    });
    ASSERT_EQ(changeResult, 0) << row.name;
    const long long left = outside.packets();
    const auto stamps = captured.sequences(left);
    EXPECT_EQ(static_cast<long long>(stamps.size()), left) << "the capture missed what the router counted";
    // A tunnel whose device is gone ends, and the member is told ("disconnecting", then
    // "disconnected"): the guard goes with it, so what they send once told may leave by the
    // uplink. Nothing sent while they still read the tunnel up (connected or reasserting) may.
    std::string whileUp;
    for (const uint32_t sequence : stamps) {
        const auto read = readAfter.find(sequence);
        const VPNStatus after = read == readAfter.end() ? VPNStatus::invalid : read->second;
        if (row.whole != GuardRow::Whole::told || after == VPNStatus::connected ||
            after == VPNStatus::reasserting || after == VPNStatus::invalid)
            whileUp +=
                " #" + std::to_string(sequence) + " (status " + std::to_string(static_cast<int>(after)) + ")";
    }
    EXPECT_EQ(whileUp, "") << row.name << ": member packets left by the uplink";
    if (row.whole != GuardRow::Whole::told) {
        EXPECT_EQ(left, 0) << row.name;
    }

    switch (row.whole) {
    case GuardRow::Whole::routing:
        EXPECT_TRUE(waitFor([&] { return test::policyRouting() == held; })) << test::policyRouting();
        EXPECT_TRUE(ping()) << "the tunnel does not carry again";
        break;
    case GuardRow::Whole::tables:
        EXPECT_TRUE(waitFor([&] { return guardHeld() && dnsFilter() == "dns filter: held"; }));
        EXPECT_TRUE(
            waitFor([&] { return log().find("put back vpnd's tables in nftables") != std::string::npos; }));
        EXPECT_FALSE(firstSince(VPNStatus::reasserting, changed)) << "all of it could be put back";
        EXPECT_TRUE(ping()) << "the tunnel does not carry again";
        break;
    case GuardRow::Whole::told:
        EXPECT_TRUE(waitFor([&] { return status() != VPNStatus::connected || ping(); })) << statusText();
        // openvpn's own end without its device is another matter; the guard goes with the tunnel.
        service_->stop();
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::disconnected; }, 30s)) << statusText();
        EXPECT_TRUE(waitFor([&] { return network() == networkBefore_; })) << network();
        return;
    case GuardRow::Whole::killed: {
        vpnd_->stop(); // reaps it
        // Until the unit's stop runs, what it left stays: openvpn's device or not, nothing leaves.
        EXPECT_TRUE(guardHeld());
        memberSendsFor(target, 300ms);
        EXPECT_EQ(outside.packets(), 0) << "member packets left by the uplink after the kill";
        // The unit's ExecStopPost.
        EXPECT_EQ(TunnelBed::run({VORKA_VPND_PATH, "--restore-left", "--state-dir", vpnd_->stateDir(),
                                  "--resolv-conf", stack_->bed().value("BED_RESOLV_CONF")}),
                  0);
        EXPECT_FALSE(guardHeld()) << "the packet guard outlives the killed vpnd";
        if (tunnelPid > 0) ::kill(tunnelPid, SIGTERM);
        ASSERT_TRUE(waitFor([&] {
            const auto ns = stack_->bed().value("BED_CLIENT_NS");
            return test::namespaceProcesses(ns, "vorka-provider").empty() &&
                   test::namespaceProcesses(ns, "openvpn").empty();
        }));
        // Nothing locks the member out: their packets take the uplink again.
        memberSendsFor(target, 100ms);
        EXPECT_TRUE(waitFor([&] { return outside.packets() > 0; })) << "the member's packets do not leave";
        vpnd_->start();
        EXPECT_EQ(network(), networkBefore_);
        return;
    }
    }
    if (!row.undo.empty()) TunnelBed::run(filled(row.undo));
    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OpenVPNStackGuard,
    ::testing::Values(
        GuardRow{"rule32760Deleted",
                 {"/usr/sbin/ip", "rule", "del", "pref", "32760"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{"rule32761Deleted",
                 {"/usr/sbin/ip", "rule", "del", "pref", "32761"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{"throwDeleted",
                 {"/usr/sbin/ip", "route", "del", "throw", "{server}", "table", "30315"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{"tableDefaultDeleted",
                 {"/usr/sbin/ip", "route", "del", "default", "table", "30315"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{"tableDefaultReplacedByTheUplink",
                 {"/usr/sbin/ip", "route", "replace", "default", "via", "{gw}", "dev", "{uplink}", "table",
                  "30315"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{"dnsHostRouteReplacedByTheUplink",
                 {"/usr/sbin/ip", "route", "replace", "{dns}/32", "via", "{gw}", "dev", "{uplink}"},
                 GuardRow::Whole::routing,
                 true,
                 {}},
        GuardRow{"moreSpecificRouteAddedToTheTable",
                 {"/usr/sbin/ip", "route", "add", "198.51.100.0/24", "via", "{gw}", "dev", "{uplink}",
                  "table", "30315"},
                 GuardRow::Whole::routing,
                 false,
                 {}},
        GuardRow{
            "nftFlushRuleset", {"/usr/sbin/nft", "flush", "ruleset"}, GuardRow::Whole::tables, false, {}},
        GuardRow{
            "tunnelDeviceDeleted", {"/usr/sbin/ip", "link", "del", "tun0"}, GuardRow::Whole::told, false, {}},
        GuardRow{"vpndKilled", {}, GuardRow::Whole::killed, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A profile whose first <connection> is refused at once: openvpn reconnects to the second, and
// once that is up the app's status poll reads a finished start, not the reconnect that is over
// (the app would poll on to its limit before calling the line connected).
TEST_F(OpenVPNStack, AFirstConnectionRefusedAtOnceLeavesAFinishedStartOnceTheSecondIsUp) {
    std::string profile = stack_->bed().profile();
    const std::string server = stack_->bed().value("BED_SERVER_ADDR");
    const std::string remote = "remote " + server + " 1194\n";
    const auto at = profile.find(remote);
    ASSERT_NE(at, std::string::npos) << profile;
    profile.replace(at, remote.size(),
                    "<connection>\nremote " + server + " 1\nproto tcp-client\n</connection>\n" +
                        "<connection>\nremote " + server + " 1194\nproto udp\n</connection>\n");
    start(profile, stack_->bed().password());
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; }, 60s)) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    EXPECT_GE(occurrences(log(), "---------------------- reconnecting 0 ----------------------"), 1u)
        << "the first connection was not refused";
    EXPECT_EQ(message(OpenVPNMessageRequest::status), R"({"connecting":{"step":"done","count":0}})");
    expectTunnelUp();
    EXPECT_TRUE(ping());
    service_->stop();
    expectCleanedUp();
}

// The server stops answering for the flap: nothing comes through the tunnel once the network is
// back, and the provider restarts openvpn once, when its probes have had their time.
TEST_F(OpenVPNStack, LinkFlapWithASilentServerRestartsOnce) {
    connect();
    Stopped server = holdServer();
    ASSERT_TRUE(server.stopped());
    ASSERT_NO_FATAL_FAILURE(linkDown());
    ASSERT_NO_FATAL_FAILURE(linkUp());
    const auto flapped = std::chrono::steady_clock::now();
    // The member may hear of the loss at once; the restart (ours, or openvpn's own on its
    // keep-alive) comes once the probes had their time.
    ASSERT_TRUE(waitFor([&] { return log().find("SIGUSR1[") != std::string::npos; }, 30s)) << statusText();
    EXPECT_GE(std::chrono::steady_clock::now() - flapped, 4500ms)
        << "the restart waits for the probes through the tunnel";
    server.release();

    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(flapped); }, 60s)) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }));
    expectTunnelUp();

    // The reconnect's own device and routes are no change of the network: nothing follows.
    std::this_thread::sleep_for(4s);
    const auto text = log();
    EXPECT_EQ(occurrences(text, "[Log] 🔄 재연결 - "), 1u);
    EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), 1u);
    EXPECT_EQ(status(), VPNStatus::connected);

    service_->stop();
    expectCleanedUp();
}

// A link flap the tunnel lives through: the link comes back with its address, the server's
// packets arrive again, and the restart the provider asked for at the change is dropped. Without
// persist-tun as with it, the link down until the provider has seen the network go, or only for
// a moment.
struct Flap {
    const char* name;
    const char* profileEnd;
    bool untilSeen; // the link stays down until the provider has seen the network go
};

void PrintTo(const Flap& flap, std::ostream* out) {
    *out << flap.name;
}

class OpenVPNStackFlaps : public OpenVPNStack, public ::testing::WithParamInterface<Flap> {};

TEST_P(OpenVPNStackFlaps, TheTunnelRecoversWithoutARestart) {
    start(stack_->bed().profile() + GetParam().profileEnd, stack_->bed().password());
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    ASSERT_TRUE(ping());
    const auto down = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(linkDown());
    if (GetParam().untilSeen) {
        ASSERT_TRUE(waitFor([&] { return log().find("🔄 no network") != std::string::npos; }));
    }
    ASSERT_NO_FATAL_FAILURE(linkUp());
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return log().find("[Log] 🔄 재연결 - 1") != std::string::npos; }))
        << "the provider did not see the network come back";
    // A member's traffic goes on: the server's answer shows that the tunnel has recovered, before
    // the restart is due 3 s from here (an idle tunnel waits for the keep-alive: see the slow
    // keep-alive case).
    static_cast<void>(ping());
    EXPECT_TRUE(waitFor([&] {
        return log().find("the tunnel has recovered: no restart") != std::string::npos;
    })) << "the restart was not dropped";
    std::cerr << "the restart was dropped "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       back)
                     .count()
              << " ms after the link came back\n";

    // Nothing restarts later either, and the tunnel carries traffic throughout.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ping()) << "no answer through the tunnel";
    const auto text = log();
    EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), 0u);
    EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), 1u);
    // The member heard of the network's loss, if the provider saw it, and of the tunnel's return:
    // vpnd tells it once it has applied the settings the network's return brought again, which
    // the provider asked for first. Its word of the loss may arrive after the link's return.
    EXPECT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    if (GetParam().untilSeen) {
        EXPECT_TRUE(firstSince(VPNStatus::reasserting, down)) << "the member never heard of the loss";
    }
    auto reported = statusesSince(back);
    while (!reported.empty() && reported.front() == VPNStatus::reasserting)
        reported.erase(reported.begin());
    for (const auto status : reported)
        EXPECT_EQ(status, VPNStatus::connected);
    EXPECT_EQ(status(), VPNStatus::connected);
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(Flaps, OpenVPNStackFlaps,
                         ::testing::Values(Flap{"untilSeen", "", true},
                                           Flap{"untilSeenPersistTun", "persist-tun\n", true},
                                           Flap{"brief", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What shows that openvpn was restarted: its own word for a restart asked of it, a RECONNECTING
// the provider heard, or the adapter giving up on a recovery.
bool restarted(const std::string& log) {
    return log.find("SIGUSR1[hard") != std::string::npos ||
           log.find("---------------------- reconnecting ") != std::string::npos ||
           log.find(": restarting") != std::string::npos;
}

// An idle tunnel hears nothing of its server for longer than the 3 s after which a restart is due:
// the server's keep-alive comes every 5 s, as the service's servers send it, or never.
class OpenVPNStackIdleFlaps : public OpenVPNStack, public ::testing::WithParamInterface<const char*> {
protected:
    OpenVPNStackIdleFlaps() { variant_ = GetParam(); }
};

// Ten flaps of the link with nothing sent through the tunnel. Each time the link comes back with its
// address and the session lives on: the restart asked for at the change is dropped once a probe
// through the tunnel is answered, and openvpn is never restarted. vpnd reports reasserting while
// the network is gone and connected once the tunnel is back.
TEST_P(OpenVPNStackIdleFlaps, AnIdleTunnelThatRecoveredFromTenFlapsIsNeverRestarted) {
    connect();
    // Learned before the first flap.
    EXPECT_TRUE(waitFor(
        [&] { return log().find("the server answers probes through the tunnel") != std::string::npos; }));
    const auto first = std::chrono::steady_clock::now();
    for (size_t flap = 1; flap <= 10; ++flap) {
        SCOPED_TRACE("flap " + std::to_string(flap));
        ASSERT_NO_FATAL_FAILURE(flapSeen(flap));
        // The adapter's verdict on every restart asked for so far.
        ASSERT_TRUE(waitFor([&] {
            const auto text = log();
            return restarted(text) || occurrences(text, "the tunnel has recovered: no restart") >=
                                          occurrences(text, "[Log] 🔄 재연결 - ");
        })) << "no verdict on the restart";
        ASSERT_FALSE(restarted(log())) << "openvpn was restarted";
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    }
    const auto text = log();
    EXPECT_EQ(occurrences(text, "SIGUSR1[hard"), 0u);
    EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), 0u);
    EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), 1u);
    EXPECT_EQ(occurrences(text, "handleEvent: RECOVERED"), 10u);
    const auto reported = statusesSince(first);
    EXPECT_TRUE(std::all_of(reported.begin(), reported.end(), [](VPNStatus s) {
        return s == VPNStatus::reasserting || s == VPNStatus::connected;
    })) << "vpnd reported more than the network's loss and the tunnel's return";
    EXPECT_EQ(status(), VPNStatus::connected);
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(KeepAlives, OpenVPNStackIdleFlaps,
                         ::testing::Values("slow-keepalive", "no-keepalive"), [](const auto& info) {
                             return std::string(info.param) == "slow-keepalive" ? "every5s" : "none";
                         });

// What a member's network does to the uplink while the tunnel is idle, the server behind a router:
// the link goes and comes back, its address goes and comes back with the link up, or the uplink
// gets a new gateway and the old one goes. Each time the tunnel carries traffic again soon after
// the network's calm, and openvpn is never restarted.
struct UplinkChange {
    const char* name;
    std::vector<std::vector<std::string>> lose; // `ip` in the client's namespace; "-n" the router's
    std::vector<std::vector<std::string>> back; // once the provider has seen the network go
    bool seen = true;                           // else straight after
};

void PrintTo(const UplinkChange& change, std::ostream* out) {
    *out << change.name;
}

class OpenVPNStackUplinkChanges : public OpenVPNStack, public ::testing::WithParamInterface<UplinkChange> {
protected:
    void ip(std::vector<std::string> arguments) const {
        for (auto& argument : arguments)
            if (argument == "ROUTER") argument = stack_->bed().value("BED_ROUTER_NS");
        arguments.insert(arguments.begin(), "/usr/sbin/ip");
        std::string output;
        ASSERT_EQ(TunnelBed::run(arguments, &output), 0) << arguments[arguments.size() - 1] << ": " << output;
    }
    bool quickPing() const {
        return TunnelBed::run(
                   {"/usr/bin/ping", "-c", "1", "-W", "1", stack_->bed().value("BED_TUNNEL_SERVER")}) == 0;
    }
};

TEST_P(OpenVPNStackUplinkChanges, AnIdleTunnelCarriesTrafficSoonAfterTheCalmWithoutARestart) {
    connect();
    ASSERT_TRUE(ping());
    for (const auto& step : GetParam().lose)
        ASSERT_NO_FATAL_FAILURE(ip(step));
    if (!GetParam().back.empty()) {
        if (GetParam().seen) {
            ASSERT_TRUE(waitFor([&] { return log().find("🔄 no network") != std::string::npos; }));
        }
        for (const auto& step : GetParam().back)
            ASSERT_NO_FATAL_FAILURE(ip(step));
    }
    const auto calm = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return log().find("[Log] 🔄 재연결 - 1") != std::string::npos; }))
        << "the provider did not see the change";
    // Within 5 s of the calm on a quiet machine; the bound is for a loaded one.
    ASSERT_TRUE(waitFor([&] { return quickPing(); }, 20s)) << "no traffic through the tunnel";
    std::cerr << "traffic through the tunnel "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       calm)
                     .count()
              << " ms after the network's calm\n";
    ASSERT_TRUE(waitFor([&] {
        const auto text = log();
        return restarted(text) || text.find("the tunnel has recovered: no restart") != std::string::npos;
    })) << "no verdict on the restart";
    const auto text = log();
    EXPECT_FALSE(restarted(text)) << "openvpn was restarted";
    EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), 1u);
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OpenVPNStackUplinkChanges,
    ::testing::Values(UplinkChange{"linkFlap",
                                   {{"link", "set", "vkc0", "down"}},
                                   {{"link", "set", "vkc0", "up"},
                                    {"route", "replace", "default", "via", "10.200.0.1"}}},
                      UplinkChange{"addressGoneAndBack",
                                   {{"addr", "del", "10.200.0.2/24", "dev", "vkc0"}},
                                   {{"addr", "add", "10.200.0.2/24", "dev", "vkc0"},
                                    {"route", "replace", "default", "via", "10.200.0.1"}},
                                   false},
                      UplinkChange{"newGateway",
                                   {{"-n", "ROUTER", "addr", "add", "10.200.0.254/24", "dev", "vkr0"},
                                    {"route", "replace", "default", "via", "10.200.0.254"},
                                    {"-n", "ROUTER", "addr", "del", "10.200.0.1/24", "dev", "vkr0"},
                                    {"neigh", "flush", "dev", "vkc0"}},
                                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server pushes ping 60 (and ping-restart 120): its keep-alive tells nothing of a dead path for
// a minute.
class OpenVPNStackPing60 : public OpenVPNStack {
protected:
    OpenVPNStackPing60() { variant_ = "ping-60"; }
};

// The server stops answering for a flap: no probe through the tunnel is answered, and openvpn is
// restarted within 10 s of the network's calm (when the provider asks for the restart), not once
// the keep-alive has had its minute.
TEST_F(OpenVPNStackPing60, ADeadPathIsRestartedWithinTenSecondsOfTheNetworksCalm) {
    connect();
    EXPECT_TRUE(
        waitFor([&] { return log().find("the server's keep-alive comes every 60 s") != std::string::npos; }));
    // Learned before the first flap.
    EXPECT_TRUE(waitFor(
        [&] { return log().find("the server answers probes through the tunnel") != std::string::npos; }));
    const auto before = std::chrono::steady_clock::now();
    Stopped server = holdServer();
    ASSERT_TRUE(server.stopped());
    ASSERT_NO_FATAL_FAILURE(flapSeen());
    const auto calm = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return log().find("SIGUSR1[hard") != std::string::npos; }, 10s))
        << "not restarted within 10 s of the network's calm";
    std::cerr << "restarted "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       calm)
                     .count()
              << " ms after the network's calm\n";
    EXPECT_EQ(
        occurrences(log(), "no probe through the tunnel answered since the network changed: restarting"), 1u);
    server.release();

    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(before); }, 60s)) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }));
    expectTunnelUp();
    const auto text = log();
    EXPECT_EQ(occurrences(text, "SIGUSR1[hard"), 1u);
    EXPECT_EQ(occurrences(text, ": restarting"), 1u);

    service_->stop();
    expectCleanedUp();
}

// The server answers no probe (its namespace ignores echoes, and nothing answers at the DNS server
// it pushes) and pushes ping 60, and the profile has no verb line. Its keep-alive still shows in the
// log, at the verb the adapter gives openvpn whatever the profile says; but nothing tells a live
// path from a dead one, and after a flap openvpn is restarted at the bound, 10 s after the change,
// not once the keep-alive has had its minute, and the log says why.
class OpenVPNStackNoEcho : public OpenVPNStack {
protected:
    OpenVPNStackNoEcho() { variant_ = "ping-60-no-echo"; }
};

TEST_F(OpenVPNStackNoEcho, WithNoRoundTripAFlapIsRestartedAtTheBound) {
    std::string profile = stack_->bed().profile();
    const auto verb = profile.find("verb 3\n");
    ASSERT_NE(verb, std::string::npos) << profile;
    profile.erase(verb, 7);
    start(profile, stack_->bed().password());
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    ASSERT_TRUE(waitFor(
        [&] { return log().find("the server answers no probe through the tunnel") != std::string::npos; }));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(flapSeen());
    const auto calm = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return log().find("SIGUSR1[hard") != std::string::npos; }, 30s))
        << "not restarted";
    EXPECT_GE(std::chrono::steady_clock::now() - calm, 9s) << "restarted before the bound";
    const auto text = log();
    EXPECT_NE(text.find("the server's keep-alive comes every 60 s"), std::string::npos);
    EXPECT_NE(text.find("no round trip through the tunnel is known"), std::string::npos);
    EXPECT_EQ(occurrences(text, "no round trip through the tunnel since the network changed: restarting"),
              1u);
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }, 60s));
    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(before); })) << statusText();

    service_->stop();
    expectCleanedUp();
}

// The link goes for good. The member hears "reasserting" as soon as the provider knows there is
// no network, not at openvpn's own ping-restart two minutes later; when the link comes back the
// tunnel answers through it and is connected again without a restart.
TEST_F(OpenVPNStackPing60, ALostNetworkIsReassertingAtOnce) {
    connect();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(linkDown());
    ASSERT_TRUE(waitFor([&] { return log().find("🔄 no network") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] { return firstSince(VPNStatus::reasserting, before).has_value(); }, 20s))
        << "the member is still told the tunnel is connected";
    EXPECT_EQ(occurrences(log(), "---------------------- reconnecting "), 0u)
        << "told only at openvpn's restart";

    ASSERT_NO_FATAL_FAILURE(linkUp());
    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(before); }, 30s)) << statusText();
    const auto text = log();
    EXPECT_FALSE(restarted(text)) << "openvpn was restarted";
    EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), 1u);
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

// The link stays down until openvpn has given up on its server and reconnects on its own, and the
// server answers only once the restart asked for at the network's return is due: that reconnect is
// let finish, not restarted half-way.
TEST_F(OpenVPNStack, AReconnectOpenVPNStartedItselfIsNotInterruptedByTheRestartAfterAFlap) {
    connect();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(linkDown());
    ASSERT_TRUE(waitFor([&] { return log().find("🔄 no network") != std::string::npos; }));
    // openvpn hears nothing for its ping-restart, 10 s.
    ASSERT_TRUE(waitFor([&] { return log().find("SIGUSR1[soft,ping-restart]") != std::string::npos; }, 30s))
        << "openvpn did not restart itself";
    Stopped server = holdServer();
    ASSERT_TRUE(server.stopped());
    ASSERT_NO_FATAL_FAILURE(linkUp());
    ASSERT_TRUE(waitFor([&] { return log().find("[Log] 🔄 재연결 - 1") != std::string::npos; }))
        << "the provider did not see the network come back";
    // The restart is due, openvpn still waits for its server.
    ASSERT_TRUE(waitFor([&] {
        const auto text = log();
        return text.find("the restart waits") != std::string::npos ||
               text.find("SIGUSR1[hard") != std::string::npos;
    })) << "no verdict on the restart";
    server.release();
    const auto answering = std::chrono::steady_clock::now();

    ASSERT_TRUE(waitFor([&] { return reassertedAndBack(before); }, 60s)) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }));
    std::cerr << "openvpn connected again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       answering)
                     .count()
              << " ms after its server answered again\n";
    const auto text = log();
    EXPECT_EQ(occurrences(text, "SIGUSR1[hard"), 0u) << "the reconnect was interrupted";
    EXPECT_EQ(occurrences(text, ": restarting"), 0u);
    EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), 1u);
    EXPECT_EQ(status(), VPNStatus::connected);
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

// Everything a connect writes at its most verbose (the provider in debug mode with its API dumps,
// the adapter, openvpn asked by the server for verb 11) holds none of the bed's secrets.
TEST_F(OpenVPNStack, DebugOutputOfAConnectHoldsNoSecret) {
    start(stack_->bed().profile() + "verb 11\n", stack_->bed().password());
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    EXPECT_TRUE(ping());
    service_->stop();
    expectCleanedUp();

    const std::string text = log();
    // The server asked for more than is safe, and openvpn was given less.
    EXPECT_NE(text.find("\"verb 11\" is lowered to 4"), std::string::npos);
    // The debug output is really there: the API dumps and openvpn's own lines.
    EXPECT_NE(text.find("Response"), std::string::npos);
    EXPECT_NE(text.find("Initialization Sequence Completed"), std::string::npos);

    std::vector<std::string> secrets{stack_->bed().password()};
    for (const auto& request : api_->requests())
        for (const char* header : {"Authorization", "ZELT-RT"})
            for (const auto& [name, value] : request["headers"].items())
                if (strcasecmp(name.c_str(), header) == 0 && value.is_string() &&
                    !value.get<std::string>().empty())
                    secrets.push_back(value.get<std::string>());
    ASSERT_GE(secrets.size(), 2u) << "the provider sent no token at all";
    std::string keyHex;
    for (auto byte : key_) {
        static const char* hex = "0123456789abcdef";
        keyHex += hex[byte >> 4];
        keyHex += hex[byte & 15];
    }
    secrets.push_back(keyHex);
    for (const auto& secret : secrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached the log: " << secret;
    // Nothing of openvpn's packet and key debugging (verb 5 and up).
    for (const char* debug : {"WRITE [", "READ [", "Key Source", "Master Encrypt"})
        EXPECT_EQ(text.find(debug), std::string::npos) << debug;
}

TEST_F(OpenVPNStack, TerminatedProviderStillRemovesItsSessionFolder) {
    connect();
    expectTunnelUp();
    const auto providers = test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "vorka-provider");
    ASSERT_EQ(providers.size(), 1u);
    ::kill(providers[0], SIGTERM);
    expectCleanedUp();
}

// A member's second OpenVPN line started while the first is up: the first run ends first, and
// the second comes up only once the first's routes and resolver are out, with its own. Once it
// stops, the routes and the resolver file are as they were before either.
TEST_F(OpenVPNStack, ASecondLineOfTheSameMemberTakesOverOnlyOnceTheFirstHasGone) {
    connect();
    expectTunnelUp();
    auto otherConfig = config();
    otherConfig.vpnName = "D2000001";
    tunnel::OpenVPNService other(otherConfig, client_);
    other.profile().loadAll();
    other.setupProfile(otherConfig);
    other.start();
    const auto otherStatus = [&] { return other.current()->connection().status(); };
    ASSERT_TRUE(waitFor([&] { return otherStatus() == VPNStatus::connected; }, 60s))
        << "the second line: " << static_cast<int>(otherStatus());
    EXPECT_EQ(status(), VPNStatus::disconnected) << "the first line still counts as connected";
    EXPECT_EQ(test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "vorka-provider").size(), 1u);
    expectTunnelUp();
    EXPECT_TRUE(ping());
    // The status handler records the network before it files the status, so the line may count
    // as connected a moment before its record is in.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex_);
        return everyConnected_.size() >= 2u;
    }));
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(everyConnected_.size(), 2u);
        for (const auto& state : everyConnected_)
            EXPECT_EQ(state, "device: 10.201.0.2/24 default\nserver way: uplink\nresolver: tunnel\n"
                             "dns filter: held");
    }
    other.stop();
    ASSERT_TRUE(waitFor([&] { return otherStatus() == VPNStatus::disconnected; }))
        << static_cast<int>(otherStatus());
    expectCleanedUp();
}

// Another member of the group starts a line of their own (either kind) while root's tunnel starts
// and while it is up: vpnd refuses each start, and root's routes, resolver and status stay as
// they were.
TEST_F(OpenVPNStack, AnotherMembersStartIsRefusedAndTheTunnelStaysAsItWas) {
    constexpr uid_t member = 61002;
    const auto asMember = [&](nlohmann::json request) {
        request["id"] = 1;
        return test::VpndTestBed::askAs(vpnd_->socketPath(), member, "nogroup", request);
    };
    const auto refused = [](const nlohmann::json& reply) {
        return reply["ok"] == false &&
               reply["error"]["code"] == int(netext::VPNError::Code::anotherUserConnected);
    };
    start(stack_->bed().profile(), stack_->bed().password());
    const auto saved = asMember({{"op", "save"}, {"profile", test::memberTunnelProfile("member's line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const auto line = saved["profile"]["identifier"];
    ASSERT_EQ(asMember({{"op", "personal.save"},
                        {"configuration", test::personalConfiguration()},
                        {"secret", "cHc="}})["ok"],
              true);
    EXPECT_TRUE(refused(asMember({{"op", "start"}, {"identifier", line}})));
    EXPECT_TRUE(refused(asMember({{"op", "personal.start"}})));

    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    ASSERT_TRUE(waitFor([&] { return !tunnelDevice().empty(); }));
    const std::string up = network();
    const auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(refused(asMember({{"op", "start"}, {"identifier", line}})));
    EXPECT_TRUE(refused(asMember({{"op", "personal.start"}})));
    EXPECT_EQ(network(), up);
    expectTunnelUp();
    EXPECT_EQ(status(), VPNStatus::connected);
    EXPECT_TRUE(statusesSince(since).empty());
    EXPECT_EQ(test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), "vorka-provider").size(), 1u);

    EXPECT_EQ(message(OpenVPNMessageRequest::kill), std::nullopt);
    expectCleanedUp();
}

// IPv6 routes ("dst") and global addresses ("address/length") on `device`, all devices when
// empty; link-local and multicast ones are the kernel's own and left out.
std::vector<std::string> ipv6(const std::string& what, const std::string& device = {}) {
    std::vector<std::string> argv{"/usr/sbin/ip", "-j", "-6", what, "show"};
    if (!device.empty()) argv.insert(argv.end(), {"dev", device});
    std::string output;
    TunnelBed::run(argv, &output);
    std::vector<std::string> out;
    const auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (!parsed.is_array()) return out;
    for (const auto& item : parsed) {
        if (what == "route") {
            const std::string dst = item.value("dst", "");
            if (dst.rfind("fe80:", 0) != 0 && dst.rfind("ff00:", 0) != 0) out.push_back(dst);
        } else {
            for (const auto& address : item.value("addr_info", nlohmann::json::array()))
                if (address.value("scope", "") == "global")
                    out.push_back(address.value("local", "") + "/" +
                                  std::to_string(address.value("prefixlen", 0)));
        }
    }
    return out;
}

// The profile's verb line: the bed's own, none, or the quietest.
class OpenVPNStackCompress : public OpenVPNStack, public ::testing::WithParamInterface<const char*> {
protected:
    OpenVPNStackCompress() { variant_ = "compress"; }
};

// openvpn refuses the compression the server pushes, every time: the start ends at that push and
// the app hears openvpn's reason with the status, not a time-out half a minute later. The server's
// keep-alive is learned on the way. Whatever verb the profile asks for, the same is learned as fast.
TEST_P(OpenVPNStackCompress, RefusedPushedCompressionEndsTheStartWithItsReason) {
    std::string profile = stack_->bed().profile();
    const auto verb = profile.find("verb 3\n");
    ASSERT_NE(verb, std::string::npos) << profile;
    profile.replace(verb, 7, GetParam());
    start(profile, stack_->bed().password());
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex_);
            return !reasons_.empty();
        },
        20s))
        << statusText() << " (the provider's time-out comes after 30 s)";
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        reason = reasons_.front();
    }
    EXPECT_NE(reason.find("openvpn refused the server's pushed settings: OPTIONS ERROR:"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("compression"), std::string::npos) << reason;
    EXPECT_EQ(status(), VPNStatus::disconnected);
    // Refused, not failed: no on-demand rule or retry tries it again.
    EXPECT_NE(log().find("provider refused the configuration"), std::string::npos);
    EXPECT_NE(log().find("the server's keep-alive comes every 2 s"), std::string::npos);
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(Verbs, OpenVPNStackCompress, ::testing::Values("verb 3\n", "", "verb 0\n"),
                         [](const auto& info) {
                             const std::string verb = info.param;
                             return verb.empty() ? std::string("noVerb") : "verb" + verb.substr(5, 1);
                         });

class OpenVPNStackIPv6 : public OpenVPNStack {
protected:
    OpenVPNStackIPv6() { variant_ = "ipv6"; }
};

TEST_F(OpenVPNStackIPv6, PushedIPv6SettingsReachTheSystemAndGoOnStop) {
    const auto routesBefore = ipv6("route");
    const auto addressesBefore = ipv6("addr");
    connect();
    expectTunnelUp();
    const std::string device = tunnelDevice();
    const auto addresses = ipv6("addr", device);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].rfind("fd42:201::", 0), 0u) << addresses[0];
    EXPECT_EQ(addresses[0].substr(addresses[0].size() - 3), "/64") << addresses[0];
    EXPECT_TRUE(contains(ipv6("route", device), stack_->bed().value("BED_ROUTE6")));
    const auto resolver = test::readTextFile(stack_->bed().value("BED_RESOLV_CONF"));
    EXPECT_NE(resolver.find("nameserver " + stack_->bed().value("BED_DNS_SERVER6") + "\n"), std::string::npos)
        << resolver;
    EXPECT_EQ(TunnelBed::run(
                  {"/usr/bin/ping", "-6", "-c", "1", "-W", "3", stack_->bed().value("BED_TUNNEL_SERVER6")}),
              0)
        << "no IPv6 answer through the tunnel";

    service_->stop();
    expectCleanedUp();
    EXPECT_EQ(ipv6("route"), routesBefore);
    EXPECT_EQ(ipv6("addr"), addressesBefore);
}

class OpenVPNStackIPv6Server : public OpenVPNStack {
protected:
    OpenVPNStackIPv6Server() { variant_ = "ipv6-server"; }
};

// The server is reached over IPv6 and the tunnel carries both families' defaults (its fc00::/7
// holds the server's own address): openvpn's packets to the server keep the uplink's way, and so
// does its user's later socket, whatever the tunnel carries. Each ping through the tunnel sends
// openvpn's packets to the server after the tunnel's routes and guard are in place.
TEST_F(OpenVPNStackIPv6Server, AServerReachedOverIPv6KeepsTheUplinksWayWhileTheTunnelCarriesBoth) {
    const auto routesBefore = ipv6("route");
    const std::string server = stack_->bed().value("BED_SERVER_ADDR6");
    const std::string uplink6 = test::wayTo(server);
    ASSERT_EQ(uplink6.rfind(stack_->bed().value("BED_CLIENT_IF"), 0), 0u) << uplink6;
    connect();
    const std::string device = tunnelDevice();
    ASSERT_FALSE(device.empty()) << "the default way is not the tunnel's";
    EXPECT_EQ(test::wayTo("2001:db8::1"), device) << "IPv6's default";
    EXPECT_EQ(test::wayTo(server), uplink6) << "the server";
    EXPECT_EQ(test::wayTo(server, std::to_string(openvpnUid())), uplink6) << "openvpn's sockets";
    for (const char* family : {"-4", "-6"}) {
        SCOPED_TRACE(family);
        const std::string inside = std::string(family) == "-4" ? stack_->bed().value("BED_TUNNEL_SERVER")
                                                               : stack_->bed().value("BED_TUNNEL_SERVER6");
        EXPECT_EQ(TunnelBed::run({"/usr/bin/ping", family, "-c", "1", "-W", "3", inside}), 0)
            << "no answer through the tunnel";
    }
    EXPECT_EQ(status(), VPNStatus::connected);

    service_->stop();
    expectCleanedUp();
    EXPECT_EQ(ipv6("route"), routesBefore);
}

// A DNS server in the bed's server namespace, on UDP port 53 of `address`: each query is answered
// with the address it came from.
class EchoDnsServer {
public:
    EchoDnsServer(const std::string& serverNamespace, const std::string& address) {
        std::promise<bool> bound;
        auto ready = bound.get_future();
        thread_ = std::jthread([&, serverNamespace, address](std::stop_token stop) {
            const int ns = ::open(("/run/netns/" + serverNamespace).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
            if (ns >= 0) ::close(ns);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(53);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool listening = entered && ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1 &&
                                   ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
            bound.set_value(listening);
            while (listening && !stop.stop_requested()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                char query[512];
                if (::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0)
                    continue;
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                ::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(&from), length);
            }
            ::close(fd);
        });
        listening_ = ready.get();
    }
    bool listening() const { return listening_; }

private:
    bool listening_ = false;
    std::jthread thread_;
};

// A lookup from the client's namespace to `server`: the address the answer says it came from,
// "refused" or "no answer".
std::string lookUp(const std::string& server) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    ::inet_pton(AF_INET, server.c_str(), &to.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string out = "no answer";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, "query", 5, 0) < 0) {
        out = "refused";
    } else if (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 10000) == 1) {
        char answer[64];
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        out = n < 0 ? "refused" : std::string(answer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

class OpenVPNStackLanDns : public OpenVPNStack {
protected:
    OpenVPNStackLanDns() { variant_ = "lan-dns"; }
};

// The server pushes one DNS server, on the member's own link subnet (an office's 192.168.1.1 on a
// home 192.168.1.0/24): lookups reach it through the tunnel, where the DNS filter lets them go,
// by a host route that goes with the tunnel.
TEST_F(OpenVPNStackLanDns, ADnsServerOnTheMembersOwnSubnetIsAnsweredThroughTheTunnel) {
    const std::string server = stack_->bed().value("BED_DNS_SERVER");
    EchoDnsServer dns(stack_->bed().value("BED_SERVER_NS"), server);
    ASSERT_TRUE(dns.listening());
    connect();
    expectTunnelUp();
    EXPECT_EQ(dnsFilter(), "dns filter: held");
    EXPECT_TRUE(contains(test::routeDestinations(tunnelDevice()), server));
    EXPECT_EQ(lookUp(server), "10.201.0.2") << "not answered through the tunnel";
    service_->stop();
    expectCleanedUp();
}

class OpenVPNStackCrowded : public OpenVPNStack {
protected:
    OpenVPNStackCrowded() { variant_ = "crowded"; }
};

// A push of 600 IPv4 exclusions, 600 IPv6 routes and 202 DNS servers (one with words after it)
// passes the up helper, the provider and vpnd; vpnd writes the three servers the resolver reads,
// logs what it dropped, and takes all of it back on stop.
TEST_F(OpenVPNStackCrowded, AHugePushReachesTheSystemAndTheResolverOnlyWhatItReads) {
    connect();
    expectTunnelUp();
    const auto routes6 = ipv6("route", tunnelDevice());
    EXPECT_EQ(routes6.size(), 603u) << "the tunnel's own, the bed's, 600 pushed and the DNS server's";
    EXPECT_TRUE(contains(routes6, "fd42:201::53")) << "the DNS server's host route";
    EXPECT_EQ(test::wayTo("100.64.2.100"), uplink()) << "an exclusion";
    EXPECT_EQ(test::wayTo("100.64.2.101"), tunnelDevice());
    const auto resolver = test::readTextFile(stack_->bed().value("BED_RESOLV_CONF"));
    EXPECT_EQ(resolver.substr(resolver.find('\n') + 1),
              "nameserver 10.201.0.53\nnameserver fd42:201::53\nnameserver 10.201.1.1\nsearch bed.test\n");
    const std::string logged = log();
    EXPECT_NE(
        logged.find("dropped 1 pushed DNS servers that are not server addresses: \"10.201.0.53;options\""),
        std::string::npos);
    EXPECT_NE(logged.find("wrote the first 3 of 202 DNS servers"), std::string::npos);

    service_->stop();
    expectCleanedUp();
}

// Events the kernel dropped on `pid`'s rtnetlink sockets for want of room.
long droppedNetlinkEvents(int pid) {
    std::set<std::string> sockets;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::istringstream table(test::readTextFile("/proc/" + std::to_string(pid) + "/net/netlink"));
    std::string line;
    std::getline(table, line);
    long dropped = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string sk, owner, groups, rmem, wmem, dump, locks, inode;
        int protocol = -1;
        long drops = 0;
        fields >> sk >> protocol >> owner >> groups >> rmem >> wmem >> dump >> locks >> drops >> inode;
        if (protocol == 0 && sockets.count(inode)) dropped += drops;
    }
    return dropped;
}

// Holds `pid` (SIGSTOP) from the first IPv4 route to 100.64.0.0/16 that the network namespace
// `netns` gains until it holds `count` of them, then lets it go on; false when that never came.
bool holdThroughRoutes(const std::string& netns, int pid, int count) {
    bool held = false;
    std::thread watcher([&] {
        const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) return;
        ::close(ns);
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) return;
        // Room for the whole burst: this watch must not lose what it counts.
        const int room = 16 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_IPV4_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        std::vector<char> buffer(1 << 16);
        int seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (seen < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            size_t length = n > 0 ? static_cast<size_t>(n) : 0;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, length);
                 h = NLMSG_NEXT(h, length)) {
                if (h->nlmsg_type != RTM_NEWROUTE) continue;
                auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
                int rest = static_cast<int>(RTM_PAYLOAD(h));
                for (auto* a = RTM_RTA(route); RTA_OK(a, rest); a = RTA_NEXT(a, rest)) {
                    const auto* to = static_cast<const unsigned char*>(RTA_DATA(a));
                    if (a->rta_type != RTA_DST || route->rtm_dst_len != 32 || to[0] != 100 || to[1] != 64)
                        continue;
                    if (seen++ == 0) held = ::kill(pid, SIGSTOP) == 0;
                }
            }
        }
        ::close(fd);
    });
    watcher.join();
    if (held) ::kill(pid, SIGCONT);
    return held;
}

// The 600 exclusions come as one burst of routes, more than the provider's rtnetlink socket holds
// when the provider gets no time while they come (a busy machine; here it is held): the events it
// lost are no change of the network, and nothing restarts.
TEST_F(OpenVPNStackCrowded, TheRouteBurstOfAHugePushRestartsNothing) {
    const std::string ns = stack_->bed().value("BED_CLIENT_NS");
    start(stack_->bed().profile(), stack_->bed().password());
    std::vector<int> providers;
    ASSERT_TRUE(
        waitFor([&] { return (providers = test::namespaceProcesses(ns, "vorka-provider")).size() == 1; }));
    ASSERT_TRUE(holdThroughRoutes(ns, providers[0], 600));
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 1; }));
    const auto connected = std::chrono::steady_clock::now();
    EXPECT_GT(droppedNetlinkEvents(providers[0]), 0) << "the burst fitted the provider's socket";
    // A change would be reported 1.5 s after the burst and restart openvpn 3 s later.
    std::this_thread::sleep_for(6s);
    const auto text = log();
    EXPECT_EQ(occurrences(text, "[Log] 🔄 재연결 - "), 0u);
    EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), 0u);
    EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), 1u);
    EXPECT_EQ(statusesSince(connected), std::vector<VPNStatus>{});
    expectTunnelUp();

    service_->stop();
    expectCleanedUp();
}

enum class Killed { vpnd, provider, openvpn };

void PrintTo(Killed killed, std::ostream* out) {
    *out << (killed == Killed::vpnd ? "vpnd" : killed == Killed::provider ? "provider" : "openvpn");
}

class OpenVPNStackKills : public OpenVPNStack, public ::testing::WithParamInterface<Killed> {};

// Whatever dies without a word, the network ends as it was before the connect.
TEST_P(OpenVPNStackKills, LeaveTheNetworkAsItWasBeforeTheConnect) {
    connect();
    expectTunnelUp();
    const std::string ns = stack_->bed().value("BED_CLIENT_NS");
    std::vector<int> victims{vpnd_->pid()};
    if (GetParam() != Killed::vpnd)
        victims = test::namespaceProcesses(ns, GetParam() == Killed::openvpn ? "openvpn" : "vorka-provider");
    ASSERT_EQ(victims.size(), 1u);
    ASSERT_EQ(::kill(victims[0], SIGKILL), 0);

    if (GetParam() == Killed::vpnd) {
        vpnd_->stop(); // reaps it
        ASSERT_TRUE(waitFor([&] {
            return test::namespaceProcesses(ns, "vorka-provider").empty() &&
                   test::namespaceProcesses(ns, "openvpn").empty();
        }));
        // Nobody was left to revert: the host route and the tunnel's resolver stay...
        EXPECT_NE(network(), networkBefore_);
        EXPECT_EQ(records().size(), 1u);
        // ...until the next vpnd starts.
        vpnd_->start();
        EXPECT_EQ(network(), networkBefore_);
        EXPECT_TRUE(records().empty());
        return;
    }
    ASSERT_TRUE(waitFor([&] { return network() == networkBefore_; })) << network();
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::disconnected; })) << statusText();
    EXPECT_TRUE(records().empty());
    if (GetParam() != Killed::provider) {
        EXPECT_TRUE(sessionFolders().empty());
        return;
    }
    // A killed provider cannot clean up: its folder is left until the next provider starts.
    const auto left = sessionFolders();
    ASSERT_EQ(left.size(), 1u);
    service_->start();
    ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
    ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }));
    const auto now = sessionFolders();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], left[0]);
    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(Kills, OpenVPNStackKills,
                         ::testing::Values(Killed::vpnd, Killed::provider, Killed::openvpn),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A profile that would make openvpn run something of the server's choosing.
struct Hook {
    const char* name;
    const char* directive; // %s: the marker file the hook would create
};

void PrintTo(const Hook& hook, std::ostream* out) {
    *out << hook.name;
}

class OpenVPNStackHooks : public OpenVPNStack, public ::testing::WithParamInterface<Hook> {};

TEST_P(OpenVPNStackHooks, ProfileIsRefusedAtEvaluationAndNothingRuns) {
    const std::string marker = stack_->folder().string() + "/hook-ran";
    std::string directive = GetParam().directive;
    directive.replace(directive.find("%s"), 2, marker);
    start(stack_->bed().profile() + directive + "\n", stack_->bed().password());

    // The first refusal ends the run: no retry, no further call to the API.
    expectCleanedUp();
    const auto text = log();
    EXPECT_EQ(occurrences(text, "[Log] !!!!PacketTunnelProvider - startTunnel - evaluation is error"), 1u);
    EXPECT_EQ(occurrences(text, "[Log] 🔄 연결 완료"), 0u);
    EXPECT_EQ(occurrences(text, "the server's profile was refused: "), 2u) << text; // provider and vpnd
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(firstSince(VPNStatus::connected, {}), std::nullopt);
    // The provider is gone, so this count is final.
    const auto requests = api_->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) {
                                return r["path"].template get<std::string>().find("/app/connect") !=
                                       std::string::npos;
                            }),
              1);
    // What the app asks next is answered with the reason.
    try {
        message(OpenVPNMessageRequest::status);
        ADD_FAILURE() << "the refusal did not reach the app";
    } catch (const netext::VPNError& e) {
        EXPECT_EQ(e.code(), netext::VPNError::Code::configurationInvalid);
        EXPECT_NE(std::string(e.what()).find("the server's profile was refused: "), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Hooks, OpenVPNStackHooks,
                         ::testing::Values(Hook{"up", "script-security 2\nup \"/usr/bin/touch %s\""},
                                           Hook{"scriptSecurity",
                                                "script-security 3\nroute-up \"/usr/bin/touch %s\""},
                                           Hook{"plugin", "plugin /usr/lib/openvpn/none.so %s"}),
                         [](const auto& info) { return std::string(info.param.name); });

// `ip -j FAMILY route show` as `ip` prints it.
std::string routeTable(const std::string& family) {
    std::string output;
    TunnelBed::run({"/usr/sbin/ip", "-j", family, "route", "show"}, &output);
    return output;
}

// The entry of the main table for `dst`, as `ip` prints it; empty when there is none, "several"
// when more than one route has that destination.
std::string routeEntry(const std::string& family, const std::string& dst) {
    std::string found;
    for (const auto& entry : nlohmann::json::parse(routeTable(family), nullptr, false))
        if (entry.value("dst", "") == dst) found = found.empty() ? entry.dump() : "several";
    return found;
}

// The server pushes routes the client has already: its own route to 192.0.2.0/24 and its LAN
// prefix as net_gateway exclusions, and an IPv6 route of its own. Each stays as it was, through
// the tunnel, after a disconnect and after vpnd is killed and restarted; an exclusion the client
// has no route for goes through its gateway, although the server is on the link.
class OpenVPNStackUserRoutes : public OpenVPNStack {
protected:
    OpenVPNStackUserRoutes() { variant_ = "user-routes"; }

    void SetUp() override {
        OpenVPNStack::SetUp();
        if (IsSkipped()) return;
        for (const auto& [family, key] : kUserRoutes) {
            const auto entry = routeEntry(family, stack_->bed().value(key));
            ASSERT_FALSE(entry.empty()) << key;
            userRoutes_.push_back(entry);
        }
        v4Before_ = routeTable("-4");
        v6Before_ = routeTable("-6");
    }

    void expectUserRoutesAsTheyWere() {
        for (size_t i = 0; i < std::size(kUserRoutes); ++i)
            EXPECT_EQ(routeEntry(kUserRoutes[i].first, stack_->bed().value(kUserRoutes[i].second)),
                      userRoutes_[i]);
    }

    static constexpr std::pair<const char*, const char*> kUserRoutes[] = {
        {"-4", "BED_USER_ROUTE"}, {"-4", "BED_LAN_ROUTE"}, {"-6", "BED_USER_ROUTE6"}};
    std::vector<std::string> userRoutes_;
    std::string v4Before_, v6Before_;
};

TEST_F(OpenVPNStackUserRoutes, StayAsTheyWereThroughDisconnectAndARestartAfterACrash) {
    const std::string excluded = stack_->bed().value("BED_EXCLUDED_ROUTE");
    const auto connectedWithExclusion = [&](int connects) {
        ASSERT_TRUE(waitFor([&] { return status() == VPNStatus::connected; })) << statusText();
        ASSERT_TRUE(
            waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= size_t(connects); }));
        EXPECT_EQ(test::wayTo(excluded.substr(0, excluded.find('/'))), uplink());
        expectUserRoutesAsTheyWere();
    };

    connect();
    connectedWithExclusion(1);
    expectTunnelUp();
    EXPECT_EQ(occurrences(log(), "as it is: the system routes it already"), 1u) << log();
    service_->stop();
    expectCleanedUp();
    EXPECT_EQ(routeTable("-4"), v4Before_);
    EXPECT_EQ(routeTable("-6"), v6Before_);

    service_->start();
    connectedWithExclusion(2);
    ASSERT_EQ(::kill(vpnd_->pid(), SIGKILL), 0);
    vpnd_->stop(); // reaps it
    const std::string ns = stack_->bed().value("BED_CLIENT_NS");
    ASSERT_TRUE(waitFor([&] {
        return test::namespaceProcesses(ns, "vorka-provider").empty() &&
               test::namespaceProcesses(ns, "openvpn").empty();
    }));
    EXPECT_EQ(records().size(), 1u);
    vpnd_->start();
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(routeTable("-4"), v4Before_);
    EXPECT_EQ(routeTable("-6"), v6Before_);
    EXPECT_EQ(network(), networkBefore_);
}

// A DNS server at `address` in the namespace `serverNamespace` (which holds that address): it
// refuses every query, as any server that gives its members DNS answers whatever it is asked.
class RefusingDnsServer {
public:
    RefusingDnsServer(const std::string& serverNamespace, const std::string& address) {
        std::promise<bool> bound;
        auto ready = bound.get_future();
        thread_ = std::jthread([&, serverNamespace, address](std::stop_token stop) {
            const int ns = ::open(("/run/netns/" + serverNamespace).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
            if (ns >= 0) ::close(ns);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(53);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool listening = entered && ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1 &&
                                   ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
            bound.set_value(listening);
            while (listening && !stop.stop_requested()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                unsigned char query[512];
                const ssize_t n =
                    ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 12) continue;
                query[2] |= 0x80;                                             // an answer
                query[3] = static_cast<unsigned char>((query[3] & 0xf0) | 5); // refused
                ::sendto(fd, query, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from),
                         length);
            }
            ::close(fd);
        });
        listening_ = ready.get();
    }
    bool listening() const { return listening_; }

private:
    bool listening_ = false;
    std::jthread thread_;
};

// A table of servers, each with the path alive or dead (the server held) through a flap of the
// client's link. The server's configuration is changed in the bed before the connect: its
// topology, what it pushes to this client, whether its DNS server answers and whether it answers
// echoes; one restarts inside the session first, so that openvpn reconnects with its device kept.
// A live idle path is never restarted; a dead one is restarted within about 10 s of the network's
// calm.
struct StackServer {
    const char* name;
    const char* topology;
    const char* clientConfig; // what the server holds for this client, or nothing
    bool servesDns;           // at the DNS server it pushes
    bool dropsEchoes;
    bool restartsFirst; // the server restarts once the tunnel is up
    const char* learned;
};

void PrintTo(const StackServer& server, std::ostream* out) {
    *out << server.name;
}

class OpenVPNStackServers : public OpenVPNStack,
                            public ::testing::WithParamInterface<std::tuple<StackServer, bool>> {
protected:
    // Changes the bed's server as the case asks, and restarts it so.
    void shapeServer(const StackServer& server) {
        const std::string dir = stack_->bed().value("BED_DIR");
        const std::string ns = stack_->bed().value("BED_SERVER_NS");
        std::string conf = test::readTextFile(dir + "/server.conf");
        const auto at = conf.find("topology subnet\n");
        ASSERT_NE(at, std::string::npos) << conf;
        conf.replace(at, 16, std::string("topology ") + server.topology + "\n");
        if (*server.clientConfig) {
            fs::create_directories(dir + "/ccd");
            std::ofstream(dir + "/ccd/" + stack_->bed().value("BED_USER")) << server.clientConfig;
            conf += "client-config-dir " + dir + "/ccd\n";
        }
        std::ofstream(dir + "/server.conf") << conf;
        if (server.servesDns) {
            ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "-n", ns, "addr", "add",
                                      stack_->bed().value("BED_DNS_SERVER") + "/32", "dev", "lo"}),
                      0);
            dns_.emplace(ns, stack_->bed().value("BED_DNS_SERVER"));
            ASSERT_TRUE(dns_->listening());
        }
        if (server.dropsEchoes) {
            ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "netns", "exec", ns, "/usr/sbin/sysctl", "-qw",
                                      "net.ipv4.icmp_echo_ignore_all=1"}),
                      0);
        }
        stack_->bed().restartServer();
    }

    std::optional<RefusingDnsServer> dns_;
};

TEST_P(OpenVPNStackServers, ALivePathIsNeverRestartedAndADeadOneSoon) {
    const auto& [server, alive] = GetParam();
    ASSERT_NO_FATAL_FAILURE(shapeServer(server));
    connect();
    ASSERT_TRUE(waitFor([&] { return log().find(server.learned) != std::string::npos; }, 30s))
        << "not learned: " << server.learned;
    if (server.restartsFirst) {
        stack_->bed().restartServer();
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") >= 2; }, 60s));
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), server.learned) >= 2; }, 30s))
            << "nothing learned after openvpn's own restart";
    }
    const size_t connects = occurrences(log(), "handleEvent: CONNECTED");
    const size_t reconnects = occurrences(log(), "---------------------- reconnecting ");

    std::optional<Stopped> held;
    if (!alive) {
        held.emplace(std::stoi(test::readTextFile(stack_->bed().value("BED_DIR") + "/server.pid")));
        ASSERT_TRUE(held->stopped());
    }
    ASSERT_NO_FATAL_FAILURE(flapSeen());
    const auto calm = std::chrono::steady_clock::now();
    if (alive) {
        ASSERT_TRUE(waitFor([&] {
            const auto text = log();
            return text.find("SIGUSR1[hard") != std::string::npos ||
                   text.find("the tunnel has recovered: no restart") != std::string::npos;
        })) << "no verdict on the restart";
        // Nothing restarts later either.
        std::this_thread::sleep_for(std::chrono::seconds(12) - (std::chrono::steady_clock::now() - calm));
        const auto text = log();
        EXPECT_EQ(occurrences(text, "SIGUSR1[hard"), 0u) << "a live path was restarted";
        EXPECT_EQ(occurrences(text, ": restarting"), 0u);
        EXPECT_EQ(occurrences(text, "---------------------- reconnecting "), reconnects);
        EXPECT_EQ(occurrences(text, "handleEvent: CONNECTED"), connects);
        if (!server.dropsEchoes) {
            EXPECT_TRUE(ping()) << "no answer through the tunnel";
        }
    } else {
        ASSERT_TRUE(waitFor([&] { return log().find("SIGUSR1[hard") != std::string::npos; }, 12s))
            << "a dead path was not restarted within 12 s of the network's calm";
        std::cerr << "restarted "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           calm)
                         .count()
                  << " ms after the network's calm\n";
        EXPECT_EQ(log().find("the tunnel has recovered: no restart"), std::string::npos);
        held.reset();
        ASSERT_TRUE(waitFor([&] { return occurrences(log(), "handleEvent: CONNECTED") > connects; }, 60s));
    }
    service_->stop();
    expectCleanedUp();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OpenVPNStackServers,
    ::testing::Combine(
        ::testing::Values(
            StackServer{"subnet", "subnet", "", false, false, false,
                        "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            StackServer{"p2p", "p2p", "", false, false, false,
                        "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            StackServer{"net30", "net30", "", true, false, false,
                        "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            // No DNS server answers, nor the client's /30 peer: the server's own tunnel address,
            // pushed as a host route, answers echoes.
            StackServer{"net30WithoutDns", "net30", "", false, false, false,
                        "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            StackServer{"noRouteGateway", "subnet", "push-remove route-gateway\n", true, false, false,
                        "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            StackServer{"echoesDropped", "subnet", "", true, true, false,
                        "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            StackServer{"routeGatewayIsTheClients", "subnet",
                        "push-remove route-gateway\npush \"route-gateway 10.201.0.2\"\n", true, false, false,
                        "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            StackServer{"restartsInsideTheSession", "subnet", "", false, false, true,
                        "the server answers probes through the tunnel: an echo to 10.201.0.1"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Live" : "Dead");
    });

} // namespace
