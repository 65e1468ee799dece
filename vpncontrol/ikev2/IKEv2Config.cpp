/*
 * Turns the PEM text of a line's certificate into DER bytes by cutting out the markers and line
 * feeds and decoding the rest.
 */
#include "vpncontrol/ikev2/IKEv2Config.h"

#include "platform/crypto/Base64.h"

#include <string_view>

namespace vorka::vpncontrol {

namespace {

void removeAll(std::string& text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // Copies the pieces between matches: "ab\ncd\n" without "\n" gives "abcd". what must not be
    // empty, or from would never advance.
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
    }
    out.append(text, from);
    text = std::move(out);
}

} // namespace

std::optional<std::vector<std::uint8_t>> IKEv2Config::certificateData() const {
    std::string text = cert;
    removeAll(text, "-----BEGIN CERTIFICATE-----");
    removeAll(text, "-----END CERTIFICATE-----");
    removeAll(text, "\n");
    const auto bytes = crypto::base64Decode(text);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

} // namespace vorka::vpncontrol
