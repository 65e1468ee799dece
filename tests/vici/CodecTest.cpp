/*
 * Pins the vici wire format byte by byte, for messages, for packets and for the reader that cuts a
 * stream into packets. Valid samples are compared with hand-written bytes in both directions, so
 * an encoder and decoder that share the same mistake still fail. Malformed input is listed in
 * tables of bytes and the exact error code expected, with errorOf() turning the exception into a
 * value to compare. The limits on size, depth and element count are tested with input that stays
 * legal in other respects where possible.
 */
#include "vpnd/ikev2/vici/Packet.h"
#include "vpnd/ikev2/vici/ViciError.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace vorka::vici;

namespace {

// Takes ints so that values above 127, such as 255, can be written without a cast at each use.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// daemon = charon
// sa { state = ESTABLISHED, child {} }
// addrs [ 10.0.0.1, "" ]
Message sample() {
    Message sa;
    sa.addValue("state", "ESTABLISHED").addSection("child", Message{});
    Message m;
    m.addValue("daemon", "charon").addSection("sa", sa).addList("addrs", {"10.0.0.1", ""});
    return m;
}

// The bytes of sample(), 71 in all. A name has a one-byte length and a value or list item a
// two-byte length, high byte first: {3, 6} "daemon" {0, 6} "charon" is a key/value pair. Types 1
// and 2 open and close a section, 4 and 6 a list, and 5 is an item. Of the two {2} in a row, the
// first closes child and the second sa.
std::string sampleBytes() {
    return bytes({3, 6}) + "daemon" + bytes({0, 6}) + "charon" +      //
           bytes({1, 2}) + "sa" +                                     //
           bytes({3, 5}) + "state" + bytes({0, 11}) + "ESTABLISHED" + //
           bytes({1, 5}) + "child" + bytes({2}) +                     //
           bytes({2}) +                                               //
           bytes({4, 5}) + "addrs" + bytes({5, 0, 8}) + "10.0.0.1" + bytes({5, 0, 0}) + bytes({6});
}

// What an accessor returns points into the message: a temporary one (a reply straight from
// Client::request) is refused at compile time, a message kept in a variable is not.
template <typename M>
concept Readable = requires(M&& m) {
    std::forward<M>(m).value("k");
    std::forward<M>(m).list("k");
    std::forward<M>(m).section("k");
};
static_assert(Readable<const Message&> && Readable<Message&>);
// The const temporary needs its own check: it could still bind to an accessor meant for const
// lvalues.
static_assert(!Readable<Message> && !Readable<const Message>);

ViciError::Code errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ViciError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    // The failure is already recorded; no case here expects io, so the caller's comparison fails
    // as well.
    return ViciError::Code::io;
}

} // namespace

TEST(CodecTest, messageMatchesTheDocumentedLayoutBothWays) {
    EXPECT_EQ(encodeMessage(sample()), sampleBytes());
    Message decoded = decodeMessage(sampleBytes());
    EXPECT_EQ(decoded, sample());
    ASSERT_NE(decoded.section("sa"), nullptr);
    EXPECT_EQ(*decoded.section("sa")->value("state"), "ESTABLISHED");
    EXPECT_EQ(*decoded.list("addrs"), (Message::List{"10.0.0.1", ""}));
    EXPECT_EQ(decoded.value("sa"), nullptr); // a section is not a value
    // The top level has no opening or closing byte, so zero bytes are a complete, empty message.
    EXPECT_TRUE(decodeMessage("").empty());
}

TEST(CodecTest, packetsMatchTheDocumentedLayoutBothWays) {
    Message event;
    event.addValue("up", "yes");
    // Each packet starts with a four-byte length, high byte first, that counts what follows it.
    // For the event this is 1 type byte, 1 name length, 10 for the name and 9 for the pair up =
    // yes, 21 in all. Packet types without a name have no name length byte either.
    const std::pair<Packet, std::string> cases[] = {
        {{PacketType::cmdRequest, "version", {}}, bytes({0, 0, 0, 9, 0, 7}) + "version"},
        {{PacketType::cmdResponse, "", sample()},
         bytes({0, 0, 0, static_cast<int>(sampleBytes().size()) + 1, 1}) + sampleBytes()},
        {{PacketType::cmdUnknown, "", {}}, bytes({0, 0, 0, 1, 2})},
        {{PacketType::eventRegister, "ike-updown", {}}, bytes({0, 0, 0, 12, 3, 10}) + "ike-updown"},
        {{PacketType::eventUnregister, "log", {}}, bytes({0, 0, 0, 5, 4, 3}) + "log"},
        {{PacketType::eventConfirm, "", {}}, bytes({0, 0, 0, 1, 5})},
        {{PacketType::eventUnknown, "", {}}, bytes({0, 0, 0, 1, 6})},
        {{PacketType::event, "ike-updown", event},
         bytes({0, 0, 0, 21, 7, 10}) + "ike-updown" + bytes({3, 2}) + "up" + bytes({0, 3}) + "yes"},
    };
    for (const auto& [packet, wire] : cases) {
        EXPECT_EQ(encodePacket(packet), wire) << static_cast<int>(packet.type);
        // decodePacket takes the packet without its length field, so the first four bytes are cut
        // off.
        EXPECT_EQ(decodePacket(std::string_view(wire).substr(4)), packet) << static_cast<int>(packet.type);
    }
}

TEST(CodecTest, valuesAreRawBytesUpToTheirLengthField) {
    std::string binary = bytes({0, 255, 0, 10});
    // The largest length that two bytes can hold; one more character must be refused, not wrapped
    // to 0.
    std::string longest(65535, 'x');
    Message m;
    m.addValue("bin", binary).addList("l", {longest}).addList("empty", {});
    EXPECT_EQ(decodeMessage(encodeMessage(m)), m);

    Message tooLong;
    tooLong.addValue("v", longest + "x");
    Message longName;
    // One more than the 255 that a one-byte name length can express.
    longName.addValue(std::string(256, 'k'), "v");
    Message deep;
    for (int i = 0; i < 40; ++i) {
        Message outer;
        outer.addSection("s", deep);
        // Each round wraps the previous message in one more section, ending 40 deep.
        deep = outer;
    }
    EXPECT_EQ(errorOf([&] { encodeMessage(tooLong); }), ViciError::Code::tooLarge);
    EXPECT_EQ(errorOf([&] { encodeMessage(longName); }), ViciError::Code::tooLarge);
    EXPECT_EQ(errorOf([&] { encodeMessage(deep); }), ViciError::Code::tooDeep);
    Message big;
    // Each value is legal by itself, but nine of 65,535 bytes make 589,815, over the packet limit
    // of 524,288.
    for (int i = 0; i < 9; ++i)
        big.addValue("v" + std::to_string(i), longest);
    EXPECT_EQ(errorOf([&] {
                  encodePacket({PacketType::cmdRequest, "load-conn", big});
              }),
              ViciError::Code::tooLarge);
}

TEST(CodecTest, malformedMessagesGiveTypedErrors) {
    using C = ViciError::Code;
    // 100,000 sections with empty names, none closed. The depth limit has to stop the decoder on
    // the way down, before it could notice the missing ends.
    const std::string sectionBomb = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i)
            s += bytes({1, 0});
        return s;
    }();
    // Input that stops inside an element is truncated; input that stops between elements with a
    // section or list still open is unbalanced. The element flood is 150,000 empty items of 3
    // bytes, about 450,000 bytes, so it stays below the packet size limit and has to be caught by
    // the element count.
    const std::pair<const char*, std::pair<std::string, C>> cases[] = {
        {"type only", {bytes({3}), C::truncated}},
        {"name cut", {bytes({3, 5}) + "ab", C::truncated}},
        {"value length cut", {bytes({3, 1}) + "k" + bytes({0}), C::truncated}},
        {"value cut", {bytes({3, 1}) + "k" + bytes({0, 9}) + "abc", C::truncated}},
        {"value length past the end", {bytes({3, 1}) + "k" + bytes({255, 255}), C::truncated}},
        {"element type 0", {bytes({0}), C::badElementType}},
        {"element type 7", {bytes({7}), C::badElementType}},
        {"element type 255", {bytes({255}), C::badElementType}},
        {"section end at the top", {bytes({2}), C::unbalanced}},
        {"section left open", {bytes({1, 1}) + "s", C::unbalanced}},
        {"list left open", {bytes({4, 1}) + "l", C::unbalanced}},
        {"list inside a list", {bytes({4, 1}) + "l" + bytes({4, 1}) + "m", C::misplacedElement}},
        {"key/value inside a list",
         {bytes({4, 1}) + "l" + bytes({3, 1}) + "k" + bytes({0, 0}), C::misplacedElement}},
        {"section inside a list", {bytes({4, 1}) + "l" + bytes({1, 1}) + "s", C::misplacedElement}},
        {"item outside a list", {bytes({5, 0, 0}), C::misplacedElement}},
        {"list end outside a list", {bytes({6}), C::misplacedElement}},
        {"depth bomb", {sectionBomb, C::tooDeep}},
        {"element flood",
         {bytes({4, 0}) +
              [] {
                  std::string items;
                  for (int i = 0; i < 150000; ++i)
                      items += bytes({5, 0, 0});
                  return items;
              }() +
              bytes({6}),
          C::tooManyElements}},
    };
    for (const auto& [name, c] : cases)
        EXPECT_EQ(errorOf([&] { decodeMessage(c.first); }), c.second) << name;

    Limits few;
    few.maxElements = 3;
    // A list of three empty items is already refused with a limit of three.
    EXPECT_EQ(errorOf([&] {
                  decodeMessage(bytes({4, 1}) + "l" + bytes({5, 0, 0, 5, 0, 0, 5, 0, 0, 6}), few);
              }),
              C::tooManyElements);
    // Exactly at the depth limit is fine.
    Limits shallow;
    shallow.maxDepth = 2;
    EXPECT_NO_THROW(decodeMessage(bytes({1, 0, 1, 0, 2, 2}), shallow));
    EXPECT_EQ(errorOf([&] { decodeMessage(bytes({1, 0, 1, 0, 1, 0, 2, 2, 2}), shallow); }), C::tooDeep);
}

TEST(CodecTest, malformedPacketsGiveTypedErrors) {
    using C = ViciError::Code;
    // In the oversized case the bytes also start like a response full of nested sections, so
    // tooLarge shows that the size is checked before the content. Confirm takes no data and
    // register nothing after its name, so extra bytes are an error and are not ignored.
    const std::pair<const char*, std::pair<std::string, C>> cases[] = {
        {"empty", {"", C::truncated}},
        {"type 8", {bytes({8}), C::badPacketType}},
        {"type 255", {bytes({255}), C::badPacketType}},
        {"name cut", {bytes({0, 7}) + "ver", C::truncated}},
        {"name length missing", {bytes({7}), C::truncated}},
        {"confirm with data", {bytes({5, 0}), C::trailingData}},
        {"register with a message", {bytes({3, 1}) + "e" + bytes({2}), C::trailingData}},
        {"response with a bad message", {bytes({1, 9}), C::badElementType}},
        {"oversized", {std::string(512 * 1024 + 1, '\x01'), C::tooLarge}},
    };
    for (const auto& [name, c] : cases)
        EXPECT_EQ(errorOf([&] { decodePacket(c.first); }), c.second) << name;
}

TEST(CodecTest, readerCutsAStreamIntoPackets) {
    const std::string stream = encodePacket({PacketType::event, "log", sample()}) +
                               encodePacket({PacketType::cmdResponse, "", {}}) +
                               encodePacket({PacketType::eventConfirm, "", {}});
    PacketReader reader;
    std::vector<Packet> packets;
    // One byte at a time puts a break at each possible position, inside length fields as well as
    // inside names and values.
    for (char c : stream) {
        reader.feed(std::string_view(&c, 1));
        while (auto p = reader.next())
            packets.push_back(*p);
    }
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], (Packet{PacketType::event, "log", sample()}));
    EXPECT_EQ(packets[1].type, PacketType::cmdResponse);
    EXPECT_EQ(packets[2].type, PacketType::eventConfirm);
    EXPECT_EQ(reader.buffered(), 0u);

    // A length over the limit is refused before any of the packet arrives.
    PacketReader overflow;
    // 0x00080001 is 524,289, one byte over the limit.
    overflow.feed(bytes({0x00, 0x08, 0x00, 0x01}));
    EXPECT_EQ(errorOf([&] { overflow.next(); }), ViciError::Code::tooLarge);
    PacketReader huge;
    // The largest length there is. Adding the four header bytes in 32 bits would wrap to 3 and
    // make the packet look complete.
    huge.feed(bytes({0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(errorOf([&] { huge.next(); }), ViciError::Code::tooLarge);
    PacketReader zero;
    // A packet needs at least its type byte, so a length of zero is an error and not an empty
    // packet.
    zero.feed(bytes({0, 0, 0, 0}));
    EXPECT_EQ(errorOf([&] { zero.next(); }), ViciError::Code::truncated);
}
