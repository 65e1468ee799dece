/*
 * Turns messages and packets into wire bytes and back. Writer appends to one string and Reader
 * walks a view with bounds checks; encodePacket and decodePacket add the type byte and name around
 * the message elements. PacketReader collects stream bytes, waits until a length prefix and its
 * payload are complete, and hands the payload to decodePacket. Failures on either side are thrown
 * as ViciError, so no partial result is returned.
 */
#include "vpnd/ikev2/vici/Packet.h"

#include "vpnd/ikev2/vici/ViciError.h"

#include <limits>

namespace vorka::vici {

namespace {

// These values are the bytes on the wire, written by Writer::message and switched on by
// decodeMessage, so they cannot be renumbered.
enum Element : std::uint8_t {
    sectionStart = 1,
    sectionEnd = 2,
    keyValue = 3,
    listStart = 4,
    listItem = 5,
    listEnd = 6,
};

constexpr std::size_t frameHeader = 4;

class Writer {
public:
    explicit Writer(const Limits& limits) : limits_(limits) {}

    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }

    void name(const std::string& text) {
        // Checked before the cast to one byte, which would otherwise wrap: a 256-byte name would
        // be announced as length 0. An empty name is accepted.
        if (text.size() > std::numeric_limits<std::uint8_t>::max()) {
            throw ViciError(ViciError::Code::tooLarge, "vici: name longer than 255 bytes");
        }
        byte(static_cast<std::uint8_t>(text.size()));
        out_.append(text);
    }

    void value(const std::string& blob) {
        if (blob.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw ViciError(ViciError::Code::tooLarge, "vici: value longer than 65535 bytes");
        }
        // High byte first; the casts keep the low eight bits. A 300-byte value gets the length
        // bytes 1 and 44, as 1 * 256 + 44 = 300.
        byte(static_cast<std::uint8_t>(blob.size() >> 8));
        byte(static_cast<std::uint8_t>(blob.size()));
        out_.append(blob);
    }

    void message(const Message& section, std::size_t depth) {
        // The root is depth 0, so maxDepth sections may nest below it, the same bound
        // decodeMessage applies. It also bounds this function's recursion.
        if (depth > limits_.maxDepth)
            throw ViciError(ViciError::Code::tooDeep, "vici: sections nested too deeply");
        for (const auto& entry : section.entries()) {
            if (const auto* text = std::get_if<std::string>(&entry.value)) {
                byte(keyValue);
                name(entry.name);
                value(*text);
            } else if (const auto* list = std::get_if<Message::List>(&entry.value)) {
                byte(listStart);
                name(entry.name);
                // An empty list still writes its start and end, so it decodes as an empty list and
                // not as a missing entry.
                for (const auto& item : *list) {
                    byte(listItem);
                    value(item);
                }
                byte(listEnd);
            } else {
                byte(sectionStart);
                name(entry.name);
                message(std::get<Message>(entry.value), depth + 1);
                byte(sectionEnd);
            }
            // Checked after each entry, nested ones included, so an oversized message is given up
            // along the way instead of being built whole.
            if (out_.size() > limits_.maxPacketSize) {
                throw ViciError(ViciError::Code::tooLarge, "vici: message larger than the packet limit");
            }
        }
    }

    std::string take() { return std::move(out_); }

private:
    const Limits& limits_;
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    bool atEnd() const { return pos_ == in_.size(); }

    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(in_[pos_++]);
    }

    std::string name() {
        std::size_t length = byte();
        return take(length);
    }

    std::string value() {
        need(2);
        // The casts to unsigned come first because char may be signed: a byte of 0xFF would widen
        // to -1 and spoil the length.
        std::size_t length = static_cast<std::size_t>(static_cast<std::uint8_t>(in_[pos_])) << 8 |
                             static_cast<std::uint8_t>(in_[pos_ + 1]);
        pos_ += 2;
        return take(length);
    }

    std::string_view rest() const { return in_.substr(pos_); }

private:
    void need(std::size_t n) const {
        // Subtracting cannot wrap, since pos_ moves only after a successful check and so never
        // passes the end; pos_ + n could overflow for a huge n.
        if (in_.size() - pos_ < n)
            throw ViciError(ViciError::Code::truncated, "vici: message ends inside an element");
    }

    std::string take(std::size_t n) {
        need(n);
        std::string out(in_.substr(pos_, n));
        pos_ += n;
        return out;
    }

    // Only a view: the bytes must outlive the Reader. Names and values are copied out, so decoded
    // messages do not depend on them.
    std::string_view in_;
    std::size_t pos_ = 0;
};

[[noreturn]] void misplaced(const char* what) {
    throw ViciError(ViciError::Code::misplacedElement, std::string("vici: ") + what);
}

} // namespace

// Together with hasMessage this fixes a packet's layout for both encoder and decoder. A cmdRequest
// has name and message, an eventRegister only a name, a cmdResponse only a message, and an
// eventConfirm just its type byte.
bool hasName(PacketType type) {
    return type == PacketType::cmdRequest || type == PacketType::eventRegister ||
           type == PacketType::eventUnregister || type == PacketType::event;
}

bool hasMessage(PacketType type) {
    return type == PacketType::cmdRequest || type == PacketType::cmdResponse || type == PacketType::event;
}

std::string encodeMessage(const Message& message, const Limits& limits) {
    Writer writer(limits);
    writer.message(message, 0);
    return writer.take();
}

Message decodeMessage(std::string_view bytes, const Limits& limits) {
    Message root;
    // The open sections, innermost last. Only the innermost one grows, so the pointers to its
    // ancestors stay valid.
    std::vector<Message*> open{&root};
    // The open list, or null. It points into the innermost section's entries, and stays valid
    // because no entry can be added there until listEnd clears it.
    Message::List* list = nullptr;
    std::size_t elements = 0;
    Reader in(bytes);
    while (!in.atEnd()) {
        // Counts each type byte, ends and list items too: a section holding one key/value costs
        // three.
        if (++elements > limits.maxElements) {
            throw ViciError(ViciError::Code::tooManyElements, "vici: message has too many elements");
        }
        const std::uint8_t type = in.byte();
        auto& entries = open.back()->entries();
        switch (type) {
        case sectionStart: {
            if (list) misplaced("section inside a list");
            // open also holds the root, so its size is the depth the new section would have. With
            // maxDepth 2, two nested sections pass and a third throws.
            if (open.size() > limits.maxDepth) {
                throw ViciError(ViciError::Code::tooDeep, "vici: sections nested too deeply");
            }
            entries.push_back({in.name(), Message{}});
            open.push_back(&std::get<Message>(entries.back().value));
            break;
        }
        case sectionEnd:
            if (list) misplaced("section end inside a list");
            // The root is never popped, so open.back() is valid on every turn of the loop.
            if (open.size() == 1)
                throw ViciError(ViciError::Code::unbalanced, "vici: section end without a section");
            open.pop_back();
            break;
        case keyValue: {
            if (list) misplaced("key/value inside a list");
            std::string key = in.name();
            entries.push_back({std::move(key), in.value()});
            break;
        }
        case listStart:
            if (list) misplaced("list inside a list");
            entries.push_back({in.name(), Message::List{}});
            list = &std::get<Message::List>(entries.back().value);
            break;
        case listItem:
            if (!list) misplaced("list item outside a list");
            list->push_back(in.value());
            break;
        case listEnd:
            if (!list) misplaced("list end outside a list");
            list = nullptr;
            break;
        default:
            throw ViciError(ViciError::Code::badElementType,
                            "vici: unknown message element type " + std::to_string(type));
        }
    }
    if (list || open.size() > 1)
        throw ViciError(ViciError::Code::unbalanced, "vici: message ends with an open section or list");
    return root;
}

std::string encodePacket(const Packet& packet, const Limits& limits) {
    Writer writer(limits);
    // Room for the length, which is known only once the rest is written; the loop at the end fills
    // it in.
    for (int i = 0; i < static_cast<int>(frameHeader); ++i)
        writer.byte(0);
    writer.byte(static_cast<std::uint8_t>(packet.type));
    // A name or message set on a type that carries none is left out without an error.
    if (hasName(packet.type)) writer.name(packet.name);
    if (hasMessage(packet.type)) writer.message(packet.message, 0);
    std::string out = writer.take();
    const std::size_t length = out.size() - frameHeader;
    if (length > limits.maxPacketSize)
        throw ViciError(ViciError::Code::tooLarge, "vici: packet larger than the limit");
    // Most significant byte first, and the prefix does not count itself: a length of 258 is
    // written as 0, 0, 1, 2.
    for (std::size_t i = 0; i < frameHeader; ++i)
        out[i] = static_cast<char>(length >> (8 * (frameHeader - 1 - i)));
    return out;
}

Packet decodePacket(std::string_view payload, const Limits& limits) {
    if (payload.size() > limits.maxPacketSize)
        throw ViciError(ViciError::Code::tooLarge, "vici: packet larger than the limit");
    Reader in(payload);
    if (in.atEnd()) throw ViciError(ViciError::Code::truncated, "vici: empty packet");
    const std::uint8_t type = in.byte();
    // Must precede the cast, so that packet.type is always one of the enumerators.
    if (type > static_cast<std::uint8_t>(PacketType::event)) {
        throw ViciError(ViciError::Code::badPacketType, "vici: unknown packet type " + std::to_string(type));
    }
    Packet packet;
    packet.type = static_cast<PacketType>(type);
    if (hasName(packet.type)) packet.name = in.name();
    if (hasMessage(packet.type)) {
        // Nothing left after the name is valid and gives an empty message.
        packet.message = decodeMessage(in.rest(), limits);
    } else if (!in.atEnd()) {
        throw ViciError(ViciError::Code::trailingData, "vici: data after a packet that carries no message");
    }
    return packet;
}

std::optional<Packet> PacketReader::next() {
    std::string_view pending = std::string_view(buffer_).substr(consumed_);
    if (pending.size() < frameHeader) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < frameHeader; ++i)
        length = length << 8 | static_cast<std::uint8_t>(pending[i]);
    // Tested before waiting for the payload, so an oversized length fails at once instead of
    // letting the buffer grow towards it.
    if (length > limits_.maxPacketSize)
        throw ViciError(ViciError::Code::tooLarge, "vici: packet larger than the limit");
    if (pending.size() - frameHeader < length) return std::nullopt;
    // The packet owns copies of its strings, so the buffer that pending views may be trimmed
    // afterwards. A zero length reaches decodePacket as an empty payload and throws.
    Packet packet = decodePacket(pending.substr(frameHeader, length), limits_);
    consumed_ += frameHeader + length;
    // Drop what was used once it dominates the buffer, so a long stream does not grow it.
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > 64 * 1024 && consumed_ * 2 > buffer_.size()) {
        // Erasing moves the unread tail, so it waits until that tail is smaller than what is
        // dropped. With 70000 bytes consumed, a buffer of 100000 is trimmed and one of 200000 is
        // not yet.
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    return packet;
}

} // namespace vorka::vici
