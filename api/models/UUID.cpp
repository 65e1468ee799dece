#include "api/models/UUID.h"

#include <random>

namespace vorka::api {

UUID::UUID() {
    // The kernel's random source; a fresh device per draw keeps no state between threads.
    std::random_device device;
    for (std::size_t i = 0; i < bytes_.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t k = 0; k < 4; ++k)
            bytes_[i + k] = std::uint8_t(word >> (8 * k));
    }
    bytes_[6] = std::uint8_t((bytes_[6] & 0x0F) | 0x40); // version 4
    bytes_[8] = std::uint8_t((bytes_[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::string UUID::uuidString() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 0x0F];
    }
    return out;
}

} // namespace vorka::api
