// Feeds arbitrary bytes to the VICI decoders: every input must give a result or a ViciError.
#include "vpnd/ikev2/CharonRoutes.h"
#include "vpnd/ikev2/vici/Packet.h"
#include "vpnd/ikev2/vici/ViciError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vorka::vici;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Limits limits;
    limits.maxDepth = 16;
    limits.maxElements = 20000;

    // A decoded message encodes again to the same bytes.
    try {
        Message message = decodeMessage(bytes, limits);
        if (encodeMessage(message, limits) != bytes) std::abort();
        // Read as an SA of charon's report: a value, whatever it holds.
        for (const auto& entry : message.entries())
            if (const auto* sa = std::get_if<Message>(&entry.value)) vorka::vpnd::charonRoutesOf(*sa);
    } catch (const ViciError&) {
    }

    try {
        Packet packet = decodePacket(bytes, limits);
        std::string framed = encodePacket(packet, limits);
        if (std::string_view(framed).substr(4) != bytes) std::abort();
    } catch (const ViciError&) {
    }

    // The stream reader, fed in uneven chunks.
    try {
        PacketReader reader(limits);
        std::size_t step = size % 7 + 1;
        for (std::size_t at = 0; at < size; at += step) {
            reader.feed(bytes.substr(at, step));
            while (reader.next()) {
            }
        }
    } catch (const ViciError&) {
    }
    return 0;
}
