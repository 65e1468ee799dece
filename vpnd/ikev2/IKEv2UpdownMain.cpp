// vorka-ikev2-updown SOCKET: charon's updown script for vpnd's IKEv2 connections. charon runs it
// as root when a CHILD_SA comes up or goes down, with the DNS servers the responder assigned in
// PLUTO_DNS4_n / PLUTO_DNS6_n; it hands them to vpnd, which applies and records them like every
// other network setting, and waits for vpnd's answer so that they are in place when charon goes on.
#include "platform/ipc/JsonLine.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/net/DnsFilter.h"
#include "platform/net/RoutingTable.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/VpndProtocol.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/process/ProgramInfo.h"

namespace {

const char* const kUsage =
    "usage: vorka-ikev2-updown SOCKET\n"
    "charon runs this as the updown script of vorka-vpnd's IKEv2 connections. When the client's\n"
    "tunnel comes up or goes down it sends the DNS servers the responder assigned (PLUTO_DNS4_n,\n"
    "PLUTO_DNS6_n), with the tunnel's IPsec reqid (PLUTO_REQID), to vorka-vpnd's socket SOCKET and\n"
    "waits for the answer; exits 0 when vorka-vpnd took them (or there was nothing to send), 1 when\n"
    "not. It is not run by hand.\n";

std::string env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    // charon passes only the socket path vpnd chose, which is absolute.
    if (vorka::process::answeredInfo(argc, argv, "vorka-ikev2-updown", kUsage, VORKA_VERSION)) return 0;
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::fprintf(stderr, "vorka-ikev2-updown: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string verb = env("PLUTO_VERB");
    // Only the client's own tunnel: host-to-host and server roles have no assigned DNS.
    if (verb.rfind("up-client", 0) != 0 && verb.rfind("down-client", 0) != 0) return 0;
    std::vector<std::string> servers;
    for (const char* family : {"PLUTO_DNS4_", "PLUTO_DNS6_"})
        for (int i = 1; i < 16; ++i) {
            const std::string server = env(family + std::to_string(i));
            if (server.empty()) break;
            servers.push_back(server);
        }
    // The DNS servers go on the device the kernel takes to them: kernel-libipsec's TUN device for
    // a tunnel of its own (found on the way to the responder's side, PLUTO_PEER_CLIENT, or to a
    // server), the uplink where the kernel carries ESP. Not PLUTO_INTERFACE, which for IKEv2 is
    // always the uplink. With a device of its own, a server the tunnel does not carry (outside
    // the traffic selectors) cannot be asked; nor can one with no route at all: vpnd is told.
    vorka::net::RtnetlinkRoutingTable table;
    const auto wayTo = [&](const std::string& address) -> std::optional<vorka::net::RouteVia> {
        try {
            return table.routeTo(address, address.find(':') != std::string::npos);
        } catch (const std::exception&) {
            return std::nullopt; // no address: vpnd drops it
        }
    };
    std::string tunnel;
    std::vector<std::string> candidates;
    if (const std::string peer = env("PLUTO_PEER_CLIENT"); !peer.empty())
        candidates.push_back(peer.substr(0, peer.find('/')));
    for (const auto& server : servers)
        candidates.push_back(server);
    for (const auto& candidate : candidates)
        if (const auto way = wayTo(candidate);
            way && vorka::net::NftablesDnsFilter::isTunDevice(way->device)) {
            tunnel = way->device;
            break;
        }
    std::string device = tunnel;
    nlohmann::json dns = nlohmann::json::array(), unreachable = nlohmann::json::array();
    for (const auto& server : servers) {
        const auto way = wayTo(server);
        const bool carried = way && (tunnel.empty() || way->device == tunnel);
        (carried ? dns : unreachable).push_back(server);
        if (carried && device.empty()) device = way->device;
    }
    nlohmann::json body{{"verb", verb.rfind("up", 0) == 0 ? "up" : "down"},
                        {"connection", env("PLUTO_CONNECTION")},
                        {"interface", device},
                        {"dns", dns},
                        {"unreachable", unreachable}};
    // What the tunnel carries as charon settled it with the responder: the packet guard's.
    if (const std::string peer = env("PLUTO_PEER_CLIENT"); !peer.empty()) body["carried"] = peer;
    // The reqid charon gave this tunnel's SAs: where the kernel carries ESP, the DNS filter lets
    // lookups into them alone.
    if (const auto reqid = vorka::net::ipsecReqidFromText(env("PLUTO_REQID"))) body["reqid"] = *reqid;
    const auto request = vorka::ipc::request(1, vorka::netext::op::personalUpdown, body);

    vorka::ipc::UnixSocket socket;
    try {
        socket = vorka::ipc::UnixSocket::connectTo(argv[1]);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "vorka-ikev2-updown: vpnd does not answer: %s\n", e.what());
        return 1;
    }
    const int fd = socket.fd();
    const std::string line = vorka::ipc::line(request);
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return 1;
    // The answer, or at most 10 s: charon waits for this script.
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (answer.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    socket.reset();
    const auto reply = vorka::ipc::readReply(answer.substr(0, answer.find('\n')));
    if (!reply || !reply->ok) {
        std::fprintf(stderr, "vorka-ikev2-updown: %s\n", answer.c_str());
        return 1;
    }
    return 0;
}
