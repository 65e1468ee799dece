#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The one way JSON from a peer or a file is read. It never throws, whatever the bytes, and costs
// time in step with their length for every shape: deep, wide, many keys, long strings or numbers.
// nlohmann's printing and copying recurse once for each level of nesting, so a document nested
// tens of thousands deep would overflow the stack: the reader refuses one while it parses, before
// anything else walks it. A number no double holds (1e400, an integer of 309 digits) is refused,
// never turned into infinity.
namespace vorka::text {

// The deepest nesting of arrays and objects read. Our own messages and files go a few levels deep.
inline constexpr int kMaxJsonDepth = 64;

// The longest reason given: a refused token is quoted in it, and a peer chooses its length.
inline constexpr std::size_t kMaxJsonErrorSize = 200;

struct JsonRead {
    nlohmann::json value; // discarded when the text was refused
    std::string error;    // why it was refused; empty when read
    // A text refused for what it holds rather than for its syntax (nested too deep, a number no
    // double holds): what could be read of it, to answer it by its id. Every array or object below
    // the limit is left out, and so is everything from an unholdable number on. Discarded otherwise.
    nlohmann::json outline = nlohmann::json::value_t::discarded;
};

JsonRead readJson(std::string_view bytes);

// The same reading, keeping an object's members in the order they came, a repeated key's
// included: for showing a document as it was sent. `outline` is never set.
struct OrderedJsonRead {
    nlohmann::ordered_json value; // discarded when the text was refused
    std::string error;
};
OrderedJsonRead readOrderedJson(std::string_view bytes);

// A whole number of type T as it stands in `value`; none for a fraction, a number T cannot hold or
// anything else. nlohmann's get<T>() turns a double past T's range (1e300) into T with undefined
// behaviour.
template <class T> std::optional<T> wholeNumber(const nlohmann::json& value) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    }
    return std::nullopt;
}

// The same, for readers that give up on a fault: throws nlohmann::json::parse_error (and nothing
// else) with the reason.
nlohmann::json readJsonOrThrow(std::string_view bytes);

} // namespace vorka::text
