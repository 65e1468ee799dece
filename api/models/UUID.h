#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorka::api {

// A local identifier for rows the server gives no number: random (version 4) on every draw.
class UUID {
public:
    // A new random identifier; a default-constructed UUID is a fresh one too.
    UUID();
    static UUID random() { return UUID(); }

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    // The 36-character text, upper-case hexadecimal in groups of 8, 4, 4, 4 and 12.
    std::string uuidString() const;

    bool operator==(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace vorka::api
