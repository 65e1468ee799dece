#pragma once

#include <stdexcept>
#include <string>

namespace vorka::vici {

class ViciError : public std::runtime_error {
public:
    enum class Code {
        // decoding
        truncated,        // the bytes end inside an element or a packet header
        badPacketType,    // a packet type outside the eight known ones
        badElementType,   // a message element type outside the six known ones
        misplacedElement, // an element where the format forbids it (value in a list, nested list, ...)
        unbalanced,       // a section or list left open, or a section end at the top
        tooDeep,          // sections nested deeper than the limit
        tooManyElements,  // more elements than the limit
        trailingData,     // bytes after a packet that carries no message
        // encoding and framing
        tooLarge, // a name, value or packet longer than its length field or the packet limit allows
        // connection
        connectFailed,
        io,
        closed,         // the peer closed, or this client was closed after an error or a cancellation
        unknownCommand, // the daemon has no such command
        unknownEvent,   // the daemon has no such event
        unexpectedPacket,
    };
    ViciError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace vorka::vici
