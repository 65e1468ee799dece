#include "platform/net/RtnetlinkMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using vorka::net::rtnl::forEachMessage;

namespace {

// A receive's bytes: messages of the given declared lengths, each given room for what it declares
// up to `room` bytes (a declared length past the receive's end is the fault to refuse).
std::vector<uint32_t> receive(const std::vector<uint32_t>& declared, std::size_t room) {
    std::vector<uint32_t> words((room + 3) / 4, 0);
    std::size_t at = 0;
    for (const uint32_t length : declared) {
        if (at + sizeof(nlmsghdr) > words.size() * 4) break;
        nlmsghdr header{};
        header.nlmsg_len = length;
        header.nlmsg_type = NLMSG_NOOP;
        std::memcpy(reinterpret_cast<char*>(words.data()) + at, &header, sizeof header);
        at += NLMSG_ALIGN(std::min<std::size_t>(length, room));
    }
    return words;
}

} // namespace

// Every netlink walk of ours goes through this one: a declared length is compared whole, so one of
// 2^31 or more is no short message to step over, and what does not fit ends the walk.
TEST(NetlinkWalk, VisitsOnlyMessagesThatFitWhatWasReceived) {
    struct Case {
        const char* name;
        std::vector<uint32_t> declared;
        std::size_t length;
        int visited;
    };
    const uint32_t header = sizeof(nlmsghdr);
    const std::vector<Case> cases{
        {"two whole messages", {header + 4, header}, 2 * header + 4, 2},
        {"an unaligned length steps to the next aligned start", {header + 1, header}, 2 * header + 4, 2},
        {"a length of 2^31", {0x80000000u}, 64, 0},
        {"the largest length", {0xffffffffu}, 64, 0},
        {"2^31 after a whole one", {header, 0x80000000u}, 64, 1},
        {"a length past the receive", {header + 8}, header + 4, 0},
        {"a length shorter than its header", {8}, 64, 0},
        {"a header cut short after a whole one", {header, header}, header + 8, 1},
        {"nothing", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = receive(c.declared, c.length);
        int visited = 0;
        forEachMessage(words.data(), c.length, [&](const nlmsghdr* message) {
            EXPECT_LE(message->nlmsg_len, c.length);
            ++visited;
        });
        EXPECT_EQ(visited, c.visited);
    }

    // A visit that answers false ends the walk.
    const auto words = receive({header, header, header}, 3 * header);
    int visited = 0;
    forEachMessage(words.data(), 3 * header, [&](const nlmsghdr*) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}
