#pragma once

#include "vpnd/ikev2/vici/Message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::vici {

// strongSwan's VICI wire format: each packet is framed by a 32-bit big-endian length, starts with
// its type byte, then (for named types) a name with an 8-bit length, then (for message types) the
// message elements.
enum class PacketType : std::uint8_t {
    cmdRequest = 0,
    cmdResponse = 1,
    cmdUnknown = 2,
    eventRegister = 3,
    eventUnregister = 4,
    eventConfirm = 5,
    eventUnknown = 6,
    event = 7,
};

bool hasName(PacketType type);
bool hasMessage(PacketType type);

struct Packet {
    PacketType type = PacketType::cmdRequest;
    std::string name;
    Message message;

    bool operator==(const Packet&) const = default;
};

struct Limits {
    std::size_t maxPacketSize = 512 * 1024; // the daemon's own segment limit
    std::size_t maxDepth = 32;
    std::size_t maxElements = 100000;
};

// Message elements only, without framing. Throws ViciError.
std::string encodeMessage(const Message& message, const Limits& limits = {});
Message decodeMessage(std::string_view bytes, const Limits& limits = {});

// A whole packet including its length frame. Throws ViciError.
std::string encodePacket(const Packet& packet, const Limits& limits = {});
// One packet without its length frame. Throws ViciError.
Packet decodePacket(std::string_view payload, const Limits& limits = {});

// Cuts a byte stream into packets; bytes may arrive in any chunks.
class PacketReader {
public:
    explicit PacketReader(Limits limits = {}) : limits_(limits) {}

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole packet, or none while it is incomplete. Throws ViciError; after an error the
    // stream is out of step and the reader must not be used further.
    std::optional<Packet> next();
    std::size_t buffered() const { return buffer_.size() - consumed_; }

private:
    Limits limits_;
    std::string buffer_;
    std::size_t consumed_ = 0;
};

} // namespace vorka::vici
