/*
 * Splits dotted versions into signed 64-bit numbers and compares two such lists from the left.
 * Pieces that do not parse vanish before the comparison, so positions count the numbers kept, not
 * the dots.
 */
#include "VORKA/updater/VersionCompare.h"

#include <charconv>

namespace vorka::app {
namespace {

std::optional<std::int64_t> parsePiece(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // from_chars takes no sign of its own here and must use every character.
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    // Rejects overflow of 64 bits and trailing characters, as in "0-beta", where parsing stops at
    // the dash.
    if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        // The negative range reaches one further than the positive; that last value is returned as
        // INT64_MIN, since its magnitude does not fit the signed type.
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

std::vector<std::int64_t> versionNumbers(std::string_view version) {
    std::vector<std::int64_t> numbers;
    while (true) {
        auto dot = version.find('.');
        // Without another dot, substr takes the rest as the last piece.
        auto piece = version.substr(0, dot);
        if (auto number = parsePiece(piece)) numbers.push_back(*number);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

bool needsUpdate(std::string_view serverVersion, std::optional<std::string_view> runningVersion) {
    if (!runningVersion) return false;
    auto server = versionNumbers(serverVersion);
    auto running = versionNumbers(*runningVersion);
    auto length = std::min(server.size(), running.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The first difference decides: running 1.9 against server 1.10 gives 9 < 10, true.
        if (running[i] != server[i]) return running[i] < server[i];
    }
    return false;
}

} // namespace vorka::app
