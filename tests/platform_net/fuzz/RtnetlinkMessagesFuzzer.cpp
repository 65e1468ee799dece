// Feeds arbitrary bytes, read as one receive of rtnetlink messages, to the readers the
// reachability tracker keeps its state from. Each message is read as every kind: each reader
// answers a value or none, never reads outside the message (ASan) and keeps its bounds.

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
        if (const auto address = readAddress(message); address && address->prefixLength > 32)
            finding("an address's prefix beyond 32", std::to_string(address->prefixLength));
        if (const auto route = readRoute(message)) {
            if (route->destinationLength > (route->family == AF_INET ? 32 : 128))
                finding("a route's prefix beyond its family's", std::to_string(route->destinationLength));
            if (route->family == AF_INET && !route->covers(route->destination))
                finding("a route not covering its own prefix", "");
        }
        (void)readError(message);
    });
    return 0;
}
