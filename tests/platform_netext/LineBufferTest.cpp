#include "platform/netext/LineBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using vorka::netext::LineBuffer;

namespace {

const std::string oversized = "<oversized>";

// Everything the buffer hands out after each read, oversized messages as `oversized`.
std::vector<std::string> split(const std::vector<std::string>& reads, std::size_t limit) {
    LineBuffer buffer(limit);
    std::vector<std::string> out;
    std::string line;
    for (const auto& read : reads) {
        buffer.append(read);
        for (LineBuffer::Next next; (next = buffer.next(line)) != LineBuffer::Next::none;)
            out.push_back(next == LineBuffer::Next::line ? line : oversized);
    }
    return out;
}

struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::string> reads;
    std::vector<std::string> messages;
};

TEST(LineBuffer, SplitsMessagesHoweverTheStreamIsRead) {
    const std::vector<Case> cases = {
        {"one message in pieces", 10, {"ab", "c", "d\n"}, {"abcd"}},
        {"many in one read", 10, {"a\nbb\n\nccc\n"}, {"a", "bb", "", "ccc"}},
        {"a message's end in the next read", 10, {"aaaa\nbb", "b\nc", "\n"}, {"aaaa", "bbb", "c"}},
        {"a message of the limit", 3, {"abc", "\n"}, {"abc"}},
        {"over the limit with its end", 3, {"abcd\nok\n"}, {oversized, "ok"}},
        {"over the limit before its end comes, said once",
         3,
         {"ab", "cd", "ef", "g\nok\n"},
         {oversized, "ok"}},
        {"an unfinished message is not handed out", 10, {"ok\npart"}, {"ok"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.reads, c.limit), c.messages) << c.name;
}

// Messages of every length around the limit, cut into reads at random places: the buffer keeps
// what it has read across reads and reuses its space, and neither may change a message.
TEST(LineBuffer, RandomCutsChangeNoMessage) {
    constexpr std::size_t limit = 64;
    std::mt19937 random(7);
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        const auto length = std::uniform_int_distribution<std::size_t>(0, 2 * limit)(random);
        std::string message(length, static_cast<char>('a' + i % 26));
        stream += message + '\n';
        expected.push_back(length > limit ? oversized : message);
    }
    for (const std::size_t longest : {1, 7, 100, 5000}) {
        std::vector<std::string> reads;
        for (std::size_t at = 0; at < stream.size();) {
            const auto size = std::uniform_int_distribution<std::size_t>(1, longest)(random);
            reads.push_back(stream.substr(at, size));
            at += size;
        }
        EXPECT_EQ(split(reads, limit), expected) << "reads of up to " << longest << " bytes";
    }
}

// A peer's long message a byte at a time, and many short ones in one read, cost linear time: a
// fraction of a second here. A splitter that searches or moves what it holds again at each read or
// message takes hours on these, and the test's timeout (ctest's) ends it as failed.
TEST(LineBuffer, LongMessagesByTheByteAndManyInOneReadCostLinearTime) {
    constexpr std::size_t size = 8 * 1024 * 1024;
    LineBuffer buffer(size);
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        buffer.append("x");
        ASSERT_EQ(buffer.next(line), LineBuffer::Next::none);
    }
    buffer.append("\n");
    ASSERT_EQ(buffer.next(line), LineBuffer::Next::line);
    EXPECT_EQ(line, std::string(size, 'x'));

    std::string many;
    for (std::size_t i = 0; i < size / 2; ++i)
        many += "y\n";
    buffer.append(many);
    std::size_t messages = 0;
    for (LineBuffer::Next next; (next = buffer.next(line)) == LineBuffer::Next::line && line == "y";)
        ++messages;
    EXPECT_EQ(messages, size / 2);
}

} // namespace
