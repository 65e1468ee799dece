// Feeds arbitrary bytes, read as one receive of rtnetlink messages, to the readers the reachability
// tracker keeps its state from and the routing hold weighs changes by. Each message is read as
// every kind: each reader answers a value or none, never reads outside the message (ASan) and
// keeps its bounds.

#include "platform/net/RoutingWatch.h"
#include "platform/net/RtnetlinkMessages.h"

#include "tests/support/FuzzFinding.h"

#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>

using vorka::test::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka::net::rtnl;
    // Exactly the bytes received: a read past them is a finding (ASan).
    const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    forEachMessage(copy.get(), size, [](const nlmsghdr* message) {
        if (const auto link = readLink(message); link && link->name.size() >= message->nlmsg_len)
            finding("a link's name longer than its message", link->name);
        const auto bits = [](unsigned char family) { return family == AF_INET ? 32 : 128; };
        if (const auto address = readAddress(message)) {
            if (address->family != AF_INET && address->family != AF_INET6)
                finding("an address of neither family", std::to_string(address->family));
            if (address->prefixLength > bits(address->family))
                finding("an address's prefix beyond its family's", std::to_string(address->prefixLength));
        }
        if (const auto route = readRoute(message)) {
            if (route->destinationLength > bits(route->family))
                finding("a route's prefix beyond its family's", std::to_string(route->destinationLength));
            if (!route->covers(route->destination)) finding("a route not covering its own prefix", "");
            // Bits past the prefix never matter: the last address of the prefix is within it too.
            auto last = route->destination;
            for (int bit = route->destinationLength; bit < bits(route->family); ++bit)
                last[static_cast<std::size_t>(bit / 8)] |= static_cast<unsigned char>(0x80u >> (bit % 8));
            if (!route->covers(last)) finding("a route not covering its prefix's last address", "");
        }
        (void)readError(message);
        // A route's prefix is written whole, or not at all (a body too short to read).
        if (const auto change = vorka::net::routingChangeOf(message);
            change && !change->prefix.empty() && change->prefix.find('/') == std::string::npos)
            finding("a route's prefix without its length", change->prefix);
    });
    return 0;
}
