#include "vpncontrol/ikev2/IKEv2Config.h"

#include <string_view>

namespace vorka::vpncontrol {

namespace {

void removeAll(std::string& text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
    }
    out.append(text, from);
    text = std::move(out);
}

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet, padded to whole quads; anything else (white space included) fails.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int v = sextet(text[i]);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
        }
    }
    if (padding == 1) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else if (padding == 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    }
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> IKEv2Config::certificateData() const {
    std::string text = cert;
    removeAll(text, "-----BEGIN CERTIFICATE-----");
    removeAll(text, "-----END CERTIFICATE-----");
    removeAll(text, "\n");
    return decodeBase64(text);
}

} // namespace vorka::vpncontrol
