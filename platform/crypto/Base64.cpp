/*
 * Turns bytes into padded Base64 text and back, and checks bytes for UTF-8. Both directions pass
 * through a 24-bit number: three bytes go in as 8-bit pieces and come out as four 6-bit digits, or
 * the reverse. Decoding looks digits up in a table computed at compile time from the same alphabet
 * the encoder indexes. Text decoding runs the strict decoder first and the UTF-8 check on its
 * result.
 */
#include "platform/crypto/Base64.h"

#include <array>
#include <cstdint>

namespace vorka::crypto {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> reverseAlphabet() {
    std::array<int, 256> table{};
    // -1 marks a byte outside the alphabet; the zero from initialization would read as the digit
    // 'A'.
    for (auto& v : table)
        v = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = int(i);
    return table;
}

constexpr auto reverse = reverseAlphabet();

} // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the uint8_t casts a signed char such as 0xff would sign-extend over the
        // neighbouring bytes. "Man" gives 0x4d616e, digits 19, 22, 5 and 46, so "TWFu".
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left fills two digits, the second with four zero bits at its end: "M" gives "TQ==".
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n =
            std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int v = -1;
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                v = 0;
            } else {
                // Nothing but "=" may follow "=", so "TQ=A" is refused.
                if (padding > 0) return std::nullopt;
                v = reverse[static_cast<unsigned char>(c)];
                if (v < 0) return std::nullopt;
            }
            n = n << 6 | std::uint32_t(v);
        }
        // Bits under the padding must be zero, so that every text has one decoding.
        if (padding == 1 && (n & 0xff) != 0) return std::nullopt;
        // "TR==" gives 0x4d1000 and is refused; "TQ==" gives 0x4d0000 and yields the one byte "M".
        if (padding == 2 && (n & 0xffff) != 0) return std::nullopt;
        out += char(n >> 16 & 0xff);
        if (padding < 2) out += char(n >> 8 & 0xff);
        if (padding < 1) out += char(n & 0xff);
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            code = code << 6 | (d & 0x3f);
        }
        // Indexed by sequence length; 0 and 1 do not get here. The bytes c0 80 give code 0, below
        // the 0x80 that two bytes must reach, so they are refused.
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> base64DecodeText(std::string_view text) {
    auto bytes = base64Decode(text);
    if (!bytes || !isUtf8(*bytes)) return std::nullopt;
    return bytes;
}

} // namespace vorka::crypto
