#pragma once

// A base-10 number for money amounts. JSON amounts are read from the exact source text of the
// number and never pass through binary floating point on the way in.

#include "api/transport/Json.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

class Decimal {
public:
    // Up to 38 significant digits, the exponent within [-128, 127].
    static constexpr int maxDigits = 38;
    static constexpr int minExponent = -128;
    static constexpr int maxExponent = 127;

    constexpr Decimal() = default;
    constexpr Decimal(std::int64_t integer) : coefficient_(integer) { normalise(); }

    // A JSON number text ("9900.5", "-12", "1.5e3"); nothing when it is no number or does not fit.
    static std::optional<Decimal> parse(std::string_view text);

    // Plain notation without exponent: "9900.5", "-0.25", "1000".
    std::string text() const;

    bool isZero() const { return coefficient_ == 0; }
    bool isNegative() const { return coefficient_ < 0; }
    // The whole value as an integer, when it is one and fits.
    std::optional<std::int64_t> integerValue() const;

    bool operator==(const Decimal&) const = default;
    std::strong_ordering operator<=>(const Decimal& other) const;

private:
    constexpr Decimal(__int128 coefficient, int exponent) : coefficient_(coefficient), exponent_(exponent) {
        normalise();
    }
    // One form per value: no trailing zeros in the coefficient, and zero has exponent 0.
    constexpr void normalise() {
        if (coefficient_ == 0) {
            exponent_ = 0;
            return;
        }
        while (coefficient_ % 10 == 0 && exponent_ < maxExponent) {
            coefficient_ /= 10;
            ++exponent_;
        }
    }

    __int128 coefficient_ = 0; // value = coefficient_ * 10^exponent_
    int exponent_ = 0;
};

// Any JSON number, read from its source text; the reason texts name the type "Decimal".
template <> struct Decodable<Decimal> { static Decimal decode(const Value& v); };

// Writes a JSON number with exactly this value; throws std::range_error for the rare value that
// the JSON writer cannot print exactly (more than about 15 significant digits with a fraction).
template <> struct Encodable<Decimal> { static OrderedJson encode(const Decimal& value); };

} // namespace vorka::api
