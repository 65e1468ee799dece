// The OpenVPN tunnel against a real openvpn server in network namespaces: the adapter, the up
// helper, the network configurator and the reachability tracker together.
#include "platform/net/NetworkConfigurator.h"
#include "platform/net/RtnetlinkReachabilityTracker.h"
#include "tests/e2e/TunnelBed.h"
#include "tunnel/openvpn/EchoProber.h"
#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"
#include "tunnel/openvpn/ManagementProtocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vorka::test::routeDestinations;
using vorka::test::TunnelBed;
using namespace vorka;
using namespace vorka::tunnel;

namespace {

// Plays the provider and the privileged service: applies settings with the real configurator
// and takes them back when the session ends, as the service does when its provider stops.
class SystemDelegate : public OpenVPNAdapterDelegate {
public:
    explicit SystemDelegate(net::NetworkConfigurator& configurator) : configurator_(configurator) {}

    void applyNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                              SettingsCompletion completion) override {
        std::optional<SettingsFailure> error;
        try {
            if (settings)
                configurator_.apply(*settings);
            else
                configurator_.revert();
        } catch (const std::exception& e) {
            error = SettingsFailure{e.what(), netext::FailureKind::settingsNotApplied};
        }
        {
            std::lock_guard lock(mutex_);
            if (settings) applied_.push_back(*settings);
        }
        changed_.notify_all();
        completion(error);
    }
    void onAdapterEvent(int event, const std::optional<std::string>&) override {
        if (event == adapter_event::disconnected) try {
                configurator_.revert();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "revert: " << e.what();
            }
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    void onAdapterError(const OpenVPNAdapterError& error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back({error.fatal(), error.message().value_or("")});
        descriptions_.push_back(error.what());
        changed_.notify_all();
    }
    void onAdapterLogLine(const std::string& line) override {
        std::lock_guard lock(mutex_);
        logLines_.push_back(line);
        changed_.notify_all();
    }

    // Waits until `event` has been seen `count` times.
    bool waitForEvent(int event, std::chrono::seconds timeout, size_t count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= count;
        });
    }
    // Waits until `count` log lines hold `text`.
    bool waitForLogLines(const std::string& text, size_t count, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return holding(text) >= count; });
    }
    size_t logLinesHolding(const std::string& text) {
        std::lock_guard lock(mutex_);
        return holding(text);
    }
    std::vector<int> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> errorDescriptions() {
        std::lock_guard lock(mutex_);
        return descriptions_;
    }
    std::vector<std::pair<bool, std::string>> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex_);
        return logLines_;
    }
    std::vector<TunnelNetworkSettings> applied() {
        std::lock_guard lock(mutex_);
        return applied_;
    }

private:
    size_t holding(const std::string& text) const {
        return static_cast<size_t>(
            std::count_if(logLines_.begin(), logLines_.end(),
                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    net::NetworkConfigurator& configurator_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> events_;
    std::vector<std::pair<bool, std::string>> errors_;
    std::vector<std::string> descriptions_;
    std::vector<std::string> logLines_;
    std::vector<TunnelNetworkSettings> applied_;
};

nlohmann::json ipJson(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/sbin/ip", "-j"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    if (TunnelBed::run(argv, &output) != 0) return nlohmann::json::array();
    return nlohmann::json::parse(output, nullptr, false);
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool processAlive(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

class OpenVPNTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = TunnelBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        bed.start(variant());
        bed.enterClient();
        originalResolver = test::readTextFile(bed.value("BED_RESOLV_CONF"));
        routesBefore = routeDestinations();
        policyBefore = test::policyRouting();
        configurator = std::make_unique<net::LinuxNetworkConfigurator>(
            std::make_unique<net::ResolvConfDnsConfigurator>(bed.value("BED_RESOLV_CONF")));
        delegate = std::make_unique<SystemDelegate>(*configurator);
    }

    // Made after enterClient, so its thread and openvpn live in the client namespace.
    std::unique_ptr<ManagementOpenVPNAdapter> makeAdapter(std::chrono::milliseconds managementWait = 10s) {
        ManagementOpenVPNAdapter::Options options;
        options.managementWait = managementWait;
        options.upHelperPath = VORKA_OPENVPN_UP;
        options.runtimeDirectory = bed.directory() + "/run";
        options.terminateGrace = 2s;
        options.openvpnUser = VORKA_OPENVPN_USER; // bed.sh makes it, as the package does
        auto adapter = std::make_unique<ManagementOpenVPNAdapter>(options);
        adapter->setDelegate(delegate.get());
        return adapter;
    }

    OpenVPNConfiguration configuration(std::string profile) {
        OpenVPNConfiguration c;
        c.fileContent = std::move(profile);
        c.privateKeyPassword = bed.password();
        return c;
    }

    std::unique_ptr<ManagementOpenVPNAdapter> connected(const std::string& password) {
        auto adapter = makeAdapter();
        auto evaluation = adapter->apply(configuration(bed.profile()));
        EXPECT_FALSE(evaluation.autologin);
        adapter->provide({bed.value("BED_USER"), password});
        adapter->connect();
        return adapter;
    }

    virtual std::string variant() const { return {}; }

    TunnelBed bed;
    std::string originalResolver;
    std::vector<std::string> routesBefore;
    std::string policyBefore;
    std::unique_ptr<net::LinuxNetworkConfigurator> configurator;
    std::unique_ptr<SystemDelegate> delegate;
};

TEST_F(OpenVPNTunnelTest, ConnectsAppliesPushedSettingsCarriesTrafficAndCleansUpOnDisconnect) {
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s)) << "no CONNECTED";
    ASSERT_EQ(delegate->applied().size(), 1u);
    const auto settings = delegate->applied().front();
    const std::string device = settings.interfaceName;
    EXPECT_EQ(settings.tunnelRemoteAddress, bed.value("BED_SERVER_ADDR"));

    // The pushed address on the TUN device.
    auto addresses = ipJson({"-4", "addr", "show", "dev", device});
    ASSERT_TRUE(addresses.is_array() && !addresses.empty());
    ASSERT_FALSE(addresses[0]["addr_info"].empty());
    EXPECT_EQ(addresses[0]["addr_info"][0]["local"], "10.201.0.2");
    EXPECT_EQ(addresses[0]["addr_info"][0]["prefixlen"], 24);

    // The default way through the tunnel, the server outside it by the router, the old default
    // kept; openvpn's own sockets never go into the tunnel.
    const std::string uplink = bed.value("BED_CLIENT_IF") + " via " + bed.value("BED_GATEWAY");
    EXPECT_EQ(test::wayTo("198.51.100.1"), device);
    EXPECT_EQ(test::wayTo(bed.value("BED_SERVER_ADDR")), uplink);
    EXPECT_TRUE(contains(routeDestinations(bed.value("BED_CLIENT_IF")), "default"));

    // The resolver file names the pushed server and domain.
    auto resolver = test::readTextFile(bed.value("BED_RESOLV_CONF"));
    EXPECT_NE(resolver.find("nameserver " + bed.value("BED_DNS_SERVER")), std::string::npos) << resolver;
    EXPECT_NE(resolver.find("search bed.test"), std::string::npos) << resolver;

    // Traffic passes through the tunnel.
    EXPECT_EQ(TunnelBed::run({"/usr/bin/ping", "-c", "1", "-W", "3", bed.value("BED_TUNNEL_SERVER")}), 0);

    // The session folder holds the profile while openvpn runs, and goes with it.
    const auto folders = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(bed.directory() + "/run"))
            out.push_back(entry.path());
        return out;
    };
    ASSERT_EQ(folders().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folders()[0] + "/profile.ovpn"));

    const int pid = adapter->processId();
    ASSERT_GT(pid, 0);
    adapter->disconnect();
    EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(folders().empty()) << "the profile outlives openvpn";
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 10s));
    EXPECT_TRUE(ipJson({"link", "show", "dev", device}).empty()) << "the TUN device is still there";
    EXPECT_EQ(routeDestinations(), routesBefore);
    EXPECT_EQ(test::policyRouting(), policyBefore);
    EXPECT_EQ(test::wayTo("198.51.100.1"), uplink);
    EXPECT_EQ(test::readTextFile(bed.value("BED_RESOLV_CONF")), originalResolver);
    EXPECT_TRUE(delegate->errors().empty());
}

// Settings the system does not take end the attempt with why, not with openvpn's word that its up
// command failed.
TEST_F(OpenVPNTunnelTest, SettingsNotAppliedEndTheAttemptWithTheirReason) {
    class Refusing : public SystemDelegate {
    public:
        using SystemDelegate::SystemDelegate;
        void applyNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                  SettingsCompletion completion) override {
            if (settings)
                return completion(
                    SettingsFailure{"the routing table is full", netext::FailureKind::settingsNotApplied});
            SystemDelegate::applyNetworkSettings(settings, std::move(completion));
        }
    };
    delegate = std::make_unique<Refusing>(*configurator);
    auto adapter = connected(bed.password());
    const auto told = [&] {
        for (const auto& description : delegate->errorDescriptions())
            if (description.find("The network settings were not applied: the routing table is full") !=
                std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitFor(told, 30s)) << ::testing::PrintToString(delegate->errorDescriptions());
    EXPECT_FALSE(contains(delegate->errorDescriptions(), "WARNING: Failed running command (--up/--down): "
                                                         "external program exited with error status: 1"));
}

class OpenVPNCrowdedPushTest : public OpenVPNTunnelTest {
protected:
    std::string variant() const override { return "crowded"; }
};

// 600 exclusions and 600 IPv6 routes in a push of several parts all reach the system, the
// default route of the first part too; of 202 DNS servers and a server with words after it, the
// resolver file holds the three it reads and nothing that is no address.
TEST_F(OpenVPNCrowdedPushTest, AHugePushAppliesAndTheResolverGetsOnlyWhatItReads) {
    std::vector<std::string> notices;
    std::mutex noticed;
    configurator->onNotice([&](const std::string& text) {
        std::lock_guard lock(noticed);
        notices.push_back(text);
    });
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 60s))
        << "no CONNECTED: " << ::testing::PrintToString(delegate->errorDescriptions());
    ASSERT_EQ(delegate->applied().size(), 1u);
    const auto settings = delegate->applied().front();
    const std::string device = settings.interfaceName;
    ASSERT_TRUE(settings.ipv4 && settings.ipv6);
    EXPECT_EQ(settings.ipv4->excludedRoutes.size(), 600u);
    EXPECT_EQ(settings.ipv6->includedRoutes.size(), 601u); // and the bed's own

    const std::string uplink = bed.value("BED_CLIENT_IF") + " via " + bed.value("BED_GATEWAY");
    EXPECT_EQ(test::wayTo("100.64.0.1"), uplink);
    EXPECT_EQ(test::wayTo("100.64.2.100"), uplink);
    EXPECT_EQ(test::wayTo("100.64.2.101"), device);
    EXPECT_EQ(test::wayTo("198.51.100.1"), device);
    auto routes6 = ipJson({"-6", "route", "show", "dev", device});
    ASSERT_TRUE(routes6.is_array());
    size_t pushed6 = 0;
    for (const auto& route : routes6)
        pushed6 += route.value("dst", "").rfind("fd42:300:", 0) == 0;
    EXPECT_EQ(pushed6, 600u);

    const auto resolver = test::readTextFile(bed.value("BED_RESOLV_CONF"));
    EXPECT_EQ(resolver.substr(resolver.find('\n') + 1),
              "nameserver 10.201.0.53\nnameserver fd42:201::53\nnameserver 10.201.1.1\nsearch bed.test\n");
    {
        std::lock_guard lock(noticed);
        std::string all;
        for (const auto& notice : notices)
            all += notice + "\n";
        EXPECT_NE(
            all.find("dropped 1 pushed DNS servers that are not server addresses: \"10.201.0.53;options\""),
            std::string::npos)
            << all;
        EXPECT_NE(all.find("dropped 1 pushed DNS domains that are not domain names: \"bad;domain\""),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("first 3 of 202 DNS servers"), std::string::npos) << all;
    }

    adapter->disconnect();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 10s));
    EXPECT_EQ(test::readTextFile(bed.value("BED_RESOLV_CONF")), originalResolver);
    EXPECT_FALSE(contains(routeDestinations(), "100.64.0.1"));
    EXPECT_TRUE(delegate->errors().empty());
}

// openvpn killed once its management socket has been up for longer than a start may take to open
// it: the end is the process's, told with its signal.
TEST_F(OpenVPNTunnelTest, KilledOpenVPNIsReportedAsEndedByItsSignal) {
    // Ample for a start on a busy machine (it takes under a second there): a shorter wait ends the
    // attempt before openvpn speaks.
    constexpr auto managementWait = 5s;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto before = delegate->errorDescriptions().size();
        auto adapter = makeAdapter(managementWait);
        adapter->apply(configuration(bed.profile()));
        adapter->provide({bed.value("BED_USER"), bed.password()});
        adapter->connect();
        ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, round + 1))
            << "no CONNECTED: " << ::testing::PrintToString(delegate->errorDescriptions());
        // The start's wait for the management socket began before CONNECTED, so it is over once
        // as long again has passed since: only then could the socket's closing pass for one that
        // never opened.
        std::this_thread::sleep_for(managementWait);
        const int pid = adapter->processId();
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 10s, round + 1));
        const auto descriptions = delegate->errorDescriptions();
        ASSERT_EQ(descriptions.size(), before + 1);
        EXPECT_EQ(descriptions.back().rfind("openvpn ended (signal 9)", 0), 0u) << descriptions.back();
    }
}

TEST_F(OpenVPNTunnelTest, WrongPasswordLogsAuthFailedAndEndsWithAFatalError) {
    auto adapter = connected("not the password");
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 30s));
    EXPECT_TRUE(contains(delegate->logLines(), "AUTH_FAILED"));
    auto errors = delegate->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].first);
    EXPECT_EQ(errors[0].second, "AUTH_FAILED");
    EXPECT_TRUE(delegate->applied().empty());
    EXPECT_EQ(adapter->processId(), 0);
}

TEST_F(OpenVPNTunnelTest, ProfileWithHooksIsRefusedAndNothingRuns) {
    for (const std::string hook : {"script-security 3\n", "up /bin/true\n", "plugin /tmp/evil.so\n"}) {
        SCOPED_TRACE(hook);
        auto adapter = makeAdapter();
        EXPECT_THROW(adapter->apply(configuration(bed.profile() + hook)), OpenVPNAdapterError);
        adapter->connect();
        adapter->disconnect(); // orders after connect on the adapter's thread
        EXPECT_EQ(adapter->processId(), 0);
    }
    std::string pids;
    TunnelBed::run({"/usr/sbin/ip", "netns", "pids", bed.value("BED_CLIENT_NS")}, &pids);
    std::istringstream list(pids);
    for (std::string pid; list >> pid;)
        EXPECT_NE(test::readTextFile("/proc/" + pid + "/comm"), "openvpn\n") << "openvpn runs as " << pid;
    for (const auto& error : delegate->errors())
        EXPECT_EQ(error.second, "ERR_PROFILE_NOT_APPLIED");
}

TEST_F(OpenVPNTunnelTest, ServerRestartReconnectsAndPauseHoldsUntilResume) {
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s));

    bed.restartServer();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::reconnecting, 30s));
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 2));
    EXPECT_EQ(TunnelBed::run({"/usr/bin/ping", "-c", "1", "-W", "3", bed.value("BED_TUNNEL_SERVER")}), 0);

    const std::string device = delegate->applied().back().interfaceName;
    constexpr const char* kHeld = "Waiting for hold release";
    const size_t holds = delegate->logLinesHolding(kHeld);
    adapter->pause("App Request to Pause");
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::pause, 10s));
    // Held: openvpn waits for our release before it would connect again, and keeps its device,
    // as it could not open another without root.
    ASSERT_TRUE(delegate->waitForLogLines(kHeld, holds + 1, 30s));
    EXPECT_FALSE(ipJson({"link", "show", "dev", device}).empty());
    EXPECT_FALSE(delegate->waitForEvent(adapter_event::connected, 0s, 3));

    adapter->resume();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 3));
    auto events = delegate->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), adapter_event::reconnecting), 1)
        << "a pause is no reconnect";
    EXPECT_EQ(std::count(events.begin(), events.end(), adapter_event::resume), 1);
    EXPECT_TRUE(delegate->errors().empty());
}

// Each reconnect applies the tunnel's settings again over those in place: the resolver names the
// tunnel's DNS server throughout, never the uplink's between the two.
TEST_F(OpenVPNTunnelTest, AReconnectNeverGivesTheResolverBackToTheUplink) {
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s));
    const std::string tunnels = "nameserver " + bed.value("BED_DNS_SERVER") + "\n";
    ASSERT_NE(test::readTextFile(bed.value("BED_RESOLV_CONF")).find(tunnels), std::string::npos);

    test::FileVersions versions(bed.value("BED_RESOLV_CONF"));
    for (size_t reconnect = 1; reconnect <= 2; ++reconnect) {
        bed.restartServer();
        ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 1 + reconnect));
        ASSERT_EQ(delegate->applied().size(), 1 + reconnect);
        // Each apply has written the file once it is seen.
        ASSERT_TRUE(test::waitFor([&] { return versions.seen().size() >= reconnect; }));
    }
    for (const auto& version : versions.seen())
        EXPECT_NE(version.find(tunnels), std::string::npos) << "the resolver held:\n" << version;
    EXPECT_EQ(TunnelBed::run({"/usr/bin/ping", "-c", "1", "-W", "3", bed.value("BED_TUNNEL_SERVER")}), 0);
    adapter->disconnect();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 30s));
    EXPECT_EQ(test::readTextFile(bed.value("BED_RESOLV_CONF")), originalResolver);
}

class OpenVPNIPv6Test : public OpenVPNTunnelTest {
protected:
    std::string variant() const override { return "ipv6"; }
};

// openvpn keeps its device through a reconnect and names no route to its up call then: the
// routes the server pushed still reach the system, IPv6 and IPv4 alike, after each reconnect.
TEST_F(OpenVPNIPv6Test, AReconnectKeepsThePushedRoutes) {
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s))
        << "no CONNECTED: " << ::testing::PrintToString(delegate->errorDescriptions());
    const std::string route6 = bed.value("BED_ROUTE6");
    const auto first = delegate->applied().front();
    ASSERT_TRUE(first.ipv6);
    const auto routed = [](const TunnelNetworkSettings& settings, const std::string& prefix) {
        if (!settings.ipv6) return false;
        return std::any_of(settings.ipv6->includedRoutes.begin(), settings.ipv6->includedRoutes.end(),
                           [&](const IPv6Route& r) {
                               return r.destination + "/" + std::to_string(r.prefixLength) == prefix;
                           });
    };
    ASSERT_TRUE(routed(first, route6)) << first.description();

    for (size_t reconnect = 1; reconnect <= 2; ++reconnect) {
        bed.restartServer();
        ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 1 + reconnect));
        const auto again = delegate->applied().back();
        ASSERT_EQ(delegate->applied().size(), 1 + reconnect);
        EXPECT_TRUE(routed(again, route6)) << again.description();
        EXPECT_EQ(again.ipv4, first.ipv4) << again.description();
        bool inKernel = false;
        for (const auto& route : ipJson({"-6", "route", "show", "dev", first.interfaceName}))
            inKernel = inKernel || route.value("dst", "") == route6;
        EXPECT_TRUE(inKernel) << "the route is gone from the tunnel's device";
    }
    EXPECT_EQ(TunnelBed::run({"/usr/bin/ping", "-6", "-c", "1", "-W", "3", bed.value("BED_TUNNEL_SERVER6")}),
              0);
}

// The echo prober against the server's tunnel address through a live tunnel, with the socket each
// system gives it: a datagram ICMP socket where ping_group_range admits root's group (Debian's
// systemd admits every group), a raw one where it admits none (the kernel's default, and a fresh
// namespace's). Every probe is answered and told by its number; our own address is never aimed at.
class EchoProberThroughTheTunnel : public OpenVPNTunnelTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(EchoProberThroughTheTunnel, AnswersEveryProbeByItsNumber) {
    ASSERT_EQ(
        TunnelBed::run({"/usr/sbin/sysctl", "-qw", std::string("net.ipv4.ping_group_range=") + GetParam()}),
        0);
    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s));
    const auto settings = delegate->applied().back();
    ASSERT_TRUE(settings.ipv4 && !settings.ipv4->addresses.empty());

    EchoProber prober;
    EXPECT_EQ(prober.send(), 0u) << "sent while aimed nowhere";
    EXPECT_FALSE(prober.aim({settings.interfaceName, "10.201.0.2/24", bed.value("BED_TUNNEL_SERVER")}));
    // Our own address would be answered by this host, whatever became of the path.
    EXPECT_FALSE(prober.aim(
        {settings.interfaceName, settings.ipv4->addresses.front(), settings.ipv4->addresses.front()}));
    ASSERT_TRUE(prober.aim(
        {settings.interfaceName, settings.ipv4->addresses.front(), bed.value("BED_TUNNEL_SERVER")}));
    std::vector<uint64_t> sent, answered;
    for (int i = 0; i < 3; ++i)
        sent.push_back(prober.send());
    EXPECT_EQ(sent, (std::vector<uint64_t>{1, 2, 3}));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answered.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{prober.fd(), POLLIN, 0};
        if (::poll(&ready, 1, 100) != 1) continue;
        for (const uint64_t number : prober.answers())
            answered.push_back(number);
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, sent);
    adapter->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Sockets, EchoProberThroughTheTunnel, ::testing::Values("0 2147483647", "1 0"),
                         [](const auto& info) {
                             return std::string(info.param) == "1 0" ? "raw" : "datagram";
                         });

// The fields of /proc/PID/status.
std::map<std::string, std::string> processStatus(int pid) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(test::readTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            const auto value = line.find_first_not_of(" \t", colon + 1);
            const auto last = line.find_last_not_of(" \t");
            fields[line.substr(0, colon)] =
                value == std::string::npos ? "" : line.substr(value, last + 1 - value);
        }
    return fields;
}

// Once its device is open openvpn, which parses the server's traffic, holds no root and no
// capability; the tunnel still carries traffic, restarts on its own and connects again.
TEST_F(OpenVPNTunnelTest, ConnectedOpenVPNRunsAsItsOwnUserWithoutCapabilities) {
    const passwd* user = ::getpwnam(VORKA_OPENVPN_USER);
    ASSERT_NE(user, nullptr) << "bed.sh makes " << VORKA_OPENVPN_USER;
    const std::string uid = std::to_string(user->pw_uid), gid = std::to_string(user->pw_gid);
    const auto expectUnprivileged = [&](int pid) {
        const auto status = processStatus(pid);
        EXPECT_EQ(status.at("Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
        EXPECT_EQ(status.at("Gid"), gid + "\t" + gid + "\t" + gid + "\t" + gid);
        EXPECT_EQ(status.at("Groups"), gid);
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            EXPECT_EQ(status.at(set), "0000000000000000") << set;
    };
    const auto ping = [&] {
        return TunnelBed::run({"/usr/bin/ping", "-c", "1", "-W", "3", bed.value("BED_TUNNEL_SERVER")});
    };

    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s));
    expectUnprivileged(adapter->processId());
    EXPECT_EQ(ping(), 0);

    // openvpn's own restart keeps its device and runs the up helper as its user.
    bed.restartServer();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 2)) << [&] {
        std::string all;
        for (const auto& line : delegate->logLines())
            all += line + "\n";
        return all;
    }();
    EXPECT_EQ(delegate->applied().size(), 2u);
    expectUnprivileged(adapter->processId());
    EXPECT_EQ(ping(), 0);

    adapter->disconnect();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 10s));
    adapter->connect();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s, 3));
    expectUnprivileged(adapter->processId());
    EXPECT_EQ(ping(), 0);
    EXPECT_TRUE(delegate->errors().empty());
}

// A missing user is the connect's error; openvpn never starts as root instead.
TEST_F(OpenVPNTunnelTest, AMissingOpenVPNUserFailsTheConnect) {
    ManagementOpenVPNAdapter::Options options;
    options.upHelperPath = VORKA_OPENVPN_UP;
    options.runtimeDirectory = bed.directory() + "/run";
    options.openvpnUser = "vorka-no-such-user";
    ManagementOpenVPNAdapter adapter(options);
    adapter.setDelegate(delegate.get());
    adapter.apply(configuration(bed.profile()));
    adapter.provide({bed.value("BED_USER"), bed.password()});
    adapter.connect();
    ASSERT_TRUE(test::waitFor([&] { return !delegate->errors().empty(); }, 10s));
    EXPECT_EQ(delegate->errors().front().second, "ERR_PROCESS_START");
    EXPECT_NE(delegate->errorDescriptions().front().find("openvpn's user vorka-no-such-user does not exist"),
              std::string::npos)
        << delegate->errorDescriptions().front();
    EXPECT_EQ(adapter.processId(), 0);
}

TEST_F(OpenVPNTunnelTest, UnansweredServerEndsWithConnectionTimeout) {
    auto adapter = makeAdapter();
    std::string profile = bed.profile();
    auto at = profile.find("remote " + bed.value("BED_SERVER_ADDR"));
    ASSERT_NE(at, std::string::npos);
    profile.replace(at, 7 + bed.value("BED_SERVER_ADDR").size(), "remote 10.200.0.99");
    auto config = configuration(profile);
    config.connectionTimeout = 2s;
    adapter->apply(config);
    adapter->provide({bed.value("BED_USER"), bed.password()});
    adapter->connect();
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::disconnected, 20s));
    auto errors = delegate->errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().second, "CONNECTION_TIMEOUT");
    EXPECT_EQ(adapter->processId(), 0);
}

TEST_F(OpenVPNTunnelTest, ReachabilityReportsALinkFlapOnceAndNotTheTunnel) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> reports;
    net::RtnetlinkReachabilityTracker tracker;
    // As the provider names it: the way out is the way to the server, around the tunnel's table.
    tracker.setServer(bed.value("BED_SERVER_ADDR"));
    tracker.startTracking([&](int status) {
        std::lock_guard lock(mutex);
        reports.push_back(status);
        changed.notify_all();
    });
    auto reportCount = [&](std::chrono::milliseconds settle) {
        std::this_thread::sleep_for(settle);
        std::lock_guard lock(mutex);
        return reports.size();
    };

    auto adapter = connected(bed.password());
    ASSERT_TRUE(delegate->waitForEvent(adapter_event::connected, 30s));
    EXPECT_EQ(reportCount(2000ms), 0u) << "bringing the tunnel up is no change of the network";

    const std::string link = bed.value("BED_CLIENT_IF");
    ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "set", link, "down"}), 0);
    ASSERT_EQ(TunnelBed::run({"/usr/sbin/ip", "link", "set", link, "up"}), 0);
    ASSERT_EQ(
        TunnelBed::run({"/usr/sbin/ip", "route", "replace", "default", "via", bed.value("BED_GATEWAY")}), 0);
    reportCount(3500ms);
    {
        // The loss is told at once where the tracker read the link down; the return once calm.
        std::lock_guard lock(mutex);
        auto heard = reports;
        if (heard.size() == 2 && heard.front() == 0) heard.erase(heard.begin());
        EXPECT_EQ(heard, std::vector<int>{1}) << "reports: " << reports.size();
    }
    tracker.stopTracking();
    EXPECT_FALSE(tracker.isTracking());
    adapter->disconnect();
}

} // namespace
