#include "tunnel/openvpn/UpSettings.h"
#include "tunnel/openvpn/OpenVPNProcess.h"
#include "tunnel/openvpn/UpSocket.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vorka::tunnel;

namespace {

// What openvpn 2.6 hands its up command for a subnet-topology server that pushes DNS.
std::map<std::string, std::string> subnetEnvironment() {
    return {{"dev", "tun0"},
            {"tun_mtu", "1500"},
            {"ifconfig_local", "10.201.0.2"},
            {"ifconfig_netmask", "255.255.255.0"},
            {"route_vpn_gateway", "10.201.0.1"},
            {"route_net_gateway", "192.168.1.1"},
            {"trusted_ip", "203.0.113.7"},
            {"foreign_option_1", "dhcp-option DNS 10.201.0.53"},
            {"foreign_option_2", "dhcp-option DOMAIN corp.example"},
            {"foreign_option_3", "dhcp-option DNS6 fd00::53"},
            {"foreign_option_4", "dhcp-option PROXY_HTTP p 8080"}};
}

TEST(UpSettings, BuildsTheSettingsOfASubnetServer) {
    auto env = subnetEnvironment();
    env["route_network_1"] = "10.50.0.0";
    env["route_netmask_1"] = "255.255.0.0";
    env["route_gateway_1"] = "10.201.0.1";
    env["route_network_2"] = "198.51.100.0";
    env["route_netmask_2"] = "255.255.255.0";
    env["route_gateway_2"] = "192.168.1.1"; // net_gateway: stays outside the tunnel
    auto settings = settingsFromUpEnvironment(env, Redirect{true, false});

    EXPECT_EQ(settings.interfaceName, "tun0");
    EXPECT_EQ(settings.tunnelRemoteAddress, "203.0.113.7");
    EXPECT_EQ(settings.mtu, 1500);
    ASSERT_TRUE(settings.ipv4);
    EXPECT_EQ(settings.ipv4->addresses, std::vector<std::string>{"10.201.0.2"});
    EXPECT_EQ(settings.ipv4->subnetMasks, std::vector<std::string>{"255.255.255.0"});
    EXPECT_EQ(
        settings.ipv4->includedRoutes,
        (std::vector<IPv4Route>{{"10.50.0.0", "255.255.0.0", "10.201.0.1"}, IPv4Route::defaultRoute()}));
    EXPECT_EQ(settings.ipv4->excludedRoutes,
              (std::vector<IPv4Route>{{"198.51.100.0", "255.255.255.0", "192.168.1.1"}}));
    EXPECT_FALSE(settings.ipv6);
    ASSERT_TRUE(settings.dns);
    EXPECT_EQ(settings.dns->servers, (std::vector<std::string>{"10.201.0.53", "fd00::53"}));
    EXPECT_EQ(settings.dns->searchDomains, std::vector<std::string>{"corp.example"});
    EXPECT_FALSE(settings.dns->matchDomains);
}

TEST(UpSettings, PointToPointAndIPv6) {
    std::map<std::string, std::string> env{{"dev", "tun3"},
                                           {"ifconfig_local", "10.8.0.6"},
                                           {"ifconfig_remote", "10.8.0.5"},
                                           {"ifconfig_ipv6_local", "fd00:8::1000"},
                                           {"ifconfig_ipv6_netbits", "64"},
                                           {"route_ipv6_network_1", "2001:db8::/32"},
                                           {"remote_1", "vpn.example.net"}};
    auto settings = settingsFromUpEnvironment(env, Redirect{false, true});
    EXPECT_EQ(settings.tunnelRemoteAddress, "vpn.example.net");
    EXPECT_FALSE(settings.mtu);
    ASSERT_TRUE(settings.ipv4);
    EXPECT_EQ(settings.ipv4->subnetMasks, std::vector<std::string>{"255.255.255.255"});
    EXPECT_EQ(settings.ipv4->includedRoutes,
              (std::vector<IPv4Route>{{"10.8.0.5", "255.255.255.255", std::nullopt}}));
    ASSERT_TRUE(settings.ipv6);
    EXPECT_EQ(settings.ipv6->prefixLengths, std::vector<int>{64});
    EXPECT_EQ(settings.ipv6->includedRoutes, (std::vector<IPv6Route>{{"2001:db8::", 32}, {"::", 0}}));
    EXPECT_FALSE(settings.dns);
}

// A route through the tunnel's own gateway is the tunnel's, though the uplink's gateway has the
// same address (a net30 peer that happens to be the LAN's router): from the environment alone
// `net_gateway` and the tunnel's gateway cannot be told apart there, and such a route stays in
// the tunnel. Where the two differ, a route through the uplink's is still an exclusion.
TEST(UpSettings, ARouteThroughTheTunnelsGatewayIsTheTunnelsThoughTheUplinkHasTheSameGateway) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> tunnel; // the tunnel's addresses and gateway
    };
    const Case cases[] = {
        {"net30",
         {{"ifconfig_local", "10.201.0.6"},
          {"ifconfig_remote", "10.201.0.5"},
          {"route_vpn_gateway", "10.201.0.5"}}},
        {"p2pWithoutRouteGateway", {{"ifconfig_local", "10.201.0.6"}, {"ifconfig_remote", "10.201.0.5"}}},
        {"subnet",
         {{"ifconfig_local", "10.201.0.6"},
          {"ifconfig_netmask", "255.255.255.0"},
          {"route_vpn_gateway", "10.201.0.5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> env{{"dev", "tun0"},
                                               {"route_net_gateway", "10.201.0.5"},
                                               {"route_network_1", "203.0.113.0"},
                                               {"route_netmask_1", "255.255.255.0"},
                                               {"route_gateway_1", "10.201.0.5"}};
        env.insert(c.tunnel.begin(), c.tunnel.end());
        auto settings = settingsFromUpEnvironment(env, Redirect{});
        ASSERT_TRUE(settings.ipv4);
        EXPECT_EQ(settings.ipv4->excludedRoutes, std::vector<IPv4Route>{});
        EXPECT_NE(std::find(settings.ipv4->includedRoutes.begin(), settings.ipv4->includedRoutes.end(),
                            IPv4Route{"203.0.113.0", "255.255.255.0", "10.201.0.5"}),
                  settings.ipv4->includedRoutes.end());

        // The uplink's gateway elsewhere: the same route is the server's exclusion.
        env["route_net_gateway"] = env["route_gateway_1"] = "192.168.1.1";
        settings = settingsFromUpEnvironment(env, Redirect{});
        EXPECT_EQ(settings.ipv4->excludedRoutes,
                  (std::vector<IPv4Route>{{"203.0.113.0", "255.255.255.0", "192.168.1.1"}}));
    }
}

// A server reached over IPv6 that the pushed IPv6 routes cover: openvpn adds its own host route to
// it through the uplink's gateway, as openvpn 2.6 hands it over. That route is an exclusion, not
// the tunnel's; so is a pushed route through the uplink's gateway, but not one through the peer.
TEST(UpSettings, AnIPv6RouteThroughTheUplinksGatewayIsAnExclusion) {
    std::map<std::string, std::string> env{{"dev", "tun0"},
                                           {"ifconfig_local", "10.201.0.2"},
                                           {"ifconfig_netmask", "255.255.255.0"},
                                           {"ifconfig_ipv6_local", "fd42:201::1000"},
                                           {"ifconfig_ipv6_netbits", "64"},
                                           {"ifconfig_ipv6_remote", "fd42:201::1"},
                                           {"net_gateway_ipv6", "fd42:210::1"},
                                           {"trusted_ip6", "fd42:212::2"},
                                           {"route_ipv6_network_1", "fd42:212::2/128"},
                                           {"route_ipv6_gateway_1", "fd42:210::1"},
                                           {"route_ipv6_network_2", "fc00::/7"},
                                           {"route_ipv6_gateway_2", "fd42:201::1"},
                                           {"route_ipv6_network_3", "2001:db8:5::/48"}};
    auto settings = settingsFromUpEnvironment(env, Redirect{true, true});
    EXPECT_EQ(settings.tunnelRemoteAddress, "fd42:212::2");
    ASSERT_TRUE(settings.ipv6);
    EXPECT_EQ(settings.ipv6->excludedRoutes, (std::vector<IPv6Route>{{"fd42:212::2", 128}}));
    EXPECT_EQ(settings.ipv6->includedRoutes,
              (std::vector<IPv6Route>{{"fc00::", 7}, {"2001:db8:5::", 48}, {"::", 0}}));

    // The uplink's gateway is the tunnel's peer: the route stays in the tunnel.
    env["net_gateway_ipv6"] = env["route_ipv6_gateway_1"] = "fd42:201::1";
    settings = settingsFromUpEnvironment(env, Redirect{true, true});
    EXPECT_EQ(settings.ipv6->excludedRoutes, std::vector<IPv6Route>{});
    // Without the uplink's gateway, nothing is taken for an exclusion.
    env.erase("net_gateway_ipv6");
    env["route_ipv6_gateway_1"] = "fd42:210::1";
    settings = settingsFromUpEnvironment(env, Redirect{true, true});
    EXPECT_EQ(settings.ipv6->excludedRoutes, std::vector<IPv6Route>{});
}

// openvpn's restart inside a session keeps its device and names no route to its up call: the
// routes of the session's last call stay, pushed IPv6 ones, excluded ones and the gateways alike.
TEST(UpSettings, ARestartThatKeepsTheDeviceKeepsTheRoutes) {
    auto first = subnetEnvironment();
    first["script_context"] = "init";
    first["ifconfig_ipv6_local"] = "fd42:201::1000";
    first["route_ipv6_network_1"] = "2001:db8:113::/64";
    first["route_ipv6_gateway_1"] = "fd42:201::1";
    first["route_ipv6_network_2"] = "2001:db8:115::/64";
    first["route_ipv6_gateway_2"] = first["net_gateway_ipv6"] = "fe80::1";
    first["route_network_1"] = "198.51.100.0";
    first["route_netmask_1"] = "255.255.255.0";
    first["route_gateway_1"] = "192.168.1.1";
    auto restart = first;
    std::erase_if(restart, [](const auto& entry) {
        return entry.first.rfind("route_", 0) == 0 || entry.first == "net_gateway_ipv6";
    });
    restart["script_context"] = "restart";

    const auto kept = settingsFromUpEnvironment(withRoutesKept(restart, first), Redirect{true, false});
    const auto before = settingsFromUpEnvironment(first, Redirect{true, false});
    EXPECT_EQ(kept, before);
    ASSERT_TRUE(kept.ipv6);
    EXPECT_EQ(kept.ipv6->includedRoutes, (std::vector<IPv6Route>{{"2001:db8:113::", 64}}));
    EXPECT_EQ(kept.ipv6->excludedRoutes, (std::vector<IPv6Route>{{"2001:db8:115::", 64}}));
    EXPECT_EQ(withRoutesKept(restart, first).at("route_vpn_gateway"), "10.201.0.1");

    struct Case {
        const char* name;
        std::function<void(std::map<std::string, std::string>&)> change;
    };
    for (const Case& c : std::vector<Case>{
             {"a first call", [](auto& env) { env["script_context"] = "init"; }},
             {"another device", [](auto& env) { env["dev"] = "tun1"; }},
             {"routes of its own", [](auto& env) { env["route_ipv6_network_1"] = "2001:db8:114::/64"; }},
         }) {
        SCOPED_TRACE(c.name);
        auto env = restart;
        c.change(env);
        EXPECT_EQ(withRoutesKept(env, first), env);
    }
    EXPECT_EQ(withRoutesKept(restart, {}), restart) << "nothing earlier to keep";
}

TEST(UpSettings, RefusesWhatCannotBeApplied) {
    auto noDevice = subnetEnvironment();
    noDevice.erase("dev");
    EXPECT_THROW(settingsFromUpEnvironment(noDevice, {}), std::invalid_argument);
    EXPECT_THROW(settingsFromUpEnvironment({{"dev", "tun0"}}, {}), std::invalid_argument);
    auto badMtu = subnetEnvironment();
    badMtu["tun_mtu"] = "big";
    EXPECT_THROW(settingsFromUpEnvironment(badMtu, {}), std::invalid_argument);
}

TEST(UpSettings, ReadsRedirectGatewayFlags) {
    EXPECT_TRUE(redirectOf("ping 2,redirect-gateway def1,topology subnet", ',').ipv4);
    EXPECT_FALSE(redirectOf("redirect-private def1,route 10.0.0.0", ',').ipv4);
    auto both = redirectOf("client\nredirect-gateway ipv6 def1\n", '\n');
    EXPECT_TRUE(both.ipv4);
    EXPECT_TRUE(both.ipv6);
    EXPECT_FALSE(redirectOf("redirect-gateway !ipv4 ipv6", ',').ipv4);
}

// The server's keep-alive decides how long an idle tunnel may stay silent after a flap.
TEST(UpSettings, ReadsTheServersKeepAlive) {
    using std::chrono::seconds;
    EXPECT_EQ(pingOf("route-gateway 10.8.0.1,ping 5,ping-restart 20", ','), seconds(5));
    EXPECT_EQ(pingOf("ping 5,ping 7", ','), seconds(7));
    for (const char* none : {"ping-restart 20", "ping", "ping 0", "ping -3", "ping 2x", "ping 1 2", ""})
        EXPECT_EQ(pingOf(none, ','), std::nullopt) << none;
}

// openvpn logs what the adapter reads (the push reply, why a push is refused) from verb 3: the
// profile's verb counts only above that, and ours follows the profile, where openvpn takes it.
TEST(UpSettings, ReadsTheProfilesVerbAndRunsOpenVPNAtOursAfterIt) {
    EXPECT_EQ(verbOf("client\nverb 0\n", '\n'), 0);
    EXPECT_EQ(verbOf("verb 4\nsetenv opt verb 2\n", '\n'), 2);
    for (const char* none : {"client\n", "verb\n", "verb x\n", "verb 1 2\n", "verb 123\n", "setenv verb 3\n"})
        EXPECT_EQ(verbOf(none, '\n'), std::nullopt) << none;
    OpenVPNRun run;
    run.openvpnPath = "/usr/sbin/openvpn";
    run.profile = "/run/x/profile.ovpn";
    const auto plain = openVPNArguments(run);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "--verb"), 0);
    run.verb = 3;
    const auto arguments = openVPNArguments(run);
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(arguments[1], "--config");
    EXPECT_EQ(std::vector<std::string>(arguments.end() - 2, arguments.end()),
              (std::vector<std::string>{"--verb", "3"}));
}

TEST(UpSettings, PassesOnOnlyNetworkSettings) {
    for (const char* key : {"dev", "tun_mtu", "ifconfig_local", "route_network_3", "foreign_option_12",
                            "trusted_ip", "route_ipv6_network_1", "route_net_gateway", "net_gateway_ipv6"})
        EXPECT_TRUE(isUpEnvironmentKey(key)) << key;
    for (const char* key : {"password", "username", "X509_0_CN", "common_name", "config", "PATH",
                            "route_network_", "foreign_option", "tls_digest_0", "auth_control_file"})
        EXPECT_FALSE(isUpEnvironmentKey(key)) << key;
}

} // namespace

namespace {

// Sends `request` to the socket at `path` as the up helper does and returns the answer line.
std::string helperCall(const std::string& path, const std::string& request) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
    for (size_t done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return "send failed";
        done += static_cast<size_t>(n);
    }
    std::string answer;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        answer.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

// Serves one connection of `socket` until it has a request or was answered on its own.
std::optional<UpSocket::Environment> serveOne(UpSocket& socket) {
    pollfd listening{socket.listenFd(), POLLIN, 0};
    if (::poll(&listening, 1, 30000) != 1) return std::nullopt;
    socket.accept();
    for (;;) {
        const auto waiting = socket.reading();
        if (waiting.empty()) return std::nullopt;
        pollfd connection{waiting[0], POLLIN, 0};
        if (::poll(&connection, 1, 30000) != 1) return std::nullopt;
        if (auto environment = socket.read(waiting[0])) {
            socket.answer(waiting[0], std::nullopt);
            return environment;
        }
    }
}

} // namespace

// A large push is read whole; one past the limit gets its reason back, so that the helper (and
// openvpn's log) can say why, and the adapter keeps it for the end of the attempt.
TEST(UpSocket, ReadsALargePushAndAnswersOnePastTheLimitWithItsReason) {
    vorka::test::TempFolder folder{"vorka-up"};
    const std::string path = folder.path() / "up.sock";
    UpSocket socket(path);

    std::string environment = "{\"environment\":{\"dev\":\"tun0\"";
    for (int i = 1; i <= 1200; ++i)
        environment += ",\"route_ipv6_network_" + std::to_string(i) + "\":\"fd42:300:" + std::to_string(i) +
                       "::/48\",\"route_ipv6_gateway_" + std::to_string(i) + "\":\"fd42:201::1\"";
    environment += "}}\n";
    ASSERT_GT(environment.size(), 64u * 1024);
    std::string answer;
    std::thread helper([&] { answer = helperCall(path, environment); });
    const auto got = serveOne(socket);
    helper.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2401u);
    EXPECT_EQ(answer, "{\"ok\":true}\n");
    EXPECT_FALSE(socket.refusal());

    std::thread flooding([&] { answer = helperCall(path, std::string(5 * 1024 * 1024, ' ') + "\n"); });
    EXPECT_FALSE(serveOne(socket));
    flooding.join();
    EXPECT_EQ(answer, "{\"error\":\"the pushed settings are larger than 4 MiB\",\"ok\":false}\n");
    EXPECT_EQ(socket.refusal(), "the pushed settings are larger than 4 MiB");
}

// A line that is no request (a number no double holds once threw out of the reader and ended the
// provider) is answered with its reason, and the socket serves the next run of the helper.
TEST(UpSocket, ALineThatIsNoRequestIsAnsweredWithItsReason) {
    vorka::test::TempFolder folder{"vorka-up"};
    const std::string path = folder.path() / "up.sock";
    UpSocket socket(path);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"environment":{"dev":"tun0","tun_mtu":1e400}})", "a number out of range: 1e400"},
        {R"({"environment":{"dev":"tun0"},"x":)" + std::string(400, '9') + "}",
         "a number out of range: " + std::string(177, '9') + "..."},
        {"[" + std::string(100, '[') + std::string(101, ']'), "nested deeper than 64 levels"},
        {"{\"environment\":{\"dev\":\"tun\xff\"}}",
         "parse error at line 1, column 27: syntax error while parsing "
         "value - invalid string: ill-formed UTF-8 byte; last read: "
         "'\"tun\\xff'"},
        {R"({"environment":"dev=tun0"})", "no environment"},
        {"[]", "no environment"},
    };
    for (const auto& [line, reason] : cases) {
        std::string answer;
        std::thread helper([&] { answer = helperCall(path, line + "\n"); });
        EXPECT_FALSE(serveOne(socket)) << line.substr(0, 60);
        helper.join();
        const auto reply = nlohmann::json::parse(answer, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << answer;
        EXPECT_EQ(reply.value("ok", true), false) << line.substr(0, 60);
        const std::string error = reply.value("error", "");
        EXPECT_EQ(error, "unreadable network settings: " + reason);
    }
    std::string answer;
    std::thread helper([&] {
        answer = helperCall(path, R"({"environment":{"dev":"tun0"}})"
                                  "\n");
    });
    const auto got = serveOne(socket);
    helper.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at("dev"), "tun0");
}
