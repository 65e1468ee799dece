/*
 * Turns JSON number text into a coefficient and a power of ten without rounding, and back again.
 * The conversions and the comparison work from that pair and rely on its normalised form, where a
 * non-zero coefficient has no trailing zeros. Decoding hands the number's text to parse; encoding
 * tries the integer forms first and uses a double only if its printed form parses back to the same
 * value.
 */
#include "api/models/Decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace vorka::api {

namespace {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Needs a magnitude of zero or more: a negative one would skip the loop and give an empty string,
// so callers strip the sign first.
std::string digitsOf(__int128 magnitude) {
    if (magnitude == 0) return "0";
    std::string out;
    while (magnitude > 0) {
        out.insert(out.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    return out;
}

} // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;

    // Significant digits of integer and fraction part, and how many of them stood after the point.
    std::string digits;
    std::int64_t exponent = 0;
    const std::size_t intStart = i;
    while (i < text.size() && isDigit(text[i]))
        digits += text[i++];
    // A digit is required before the point, after it and in the exponent, so ".5", "5." and "1e"
    // give nothing.
    if (i == intStart) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < text.size() && isDigit(text[i])) {
            digits += text[i++];
            // Each fraction digit lowers the exponent by one: "9900.5" becomes 99005 with exponent
            // -1, and "1.5e3" ends as 15 with exponent -1 + 3 = 2.
            --exponent;
        }
        if (i == fracStart) return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        const std::size_t expStart = i;
        std::int64_t e = 0;
        while (i < text.size() && isDigit(text[i])) {
            // Past this bound the value is out of range (or zero) anyway.
            if (e < 1'000'000'000) e = e * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart) return std::nullopt;
        exponent += expNegative ? -e : e;
    }
    if (i != text.size()) return std::nullopt;

    const std::size_t firstNonZero = digits.find_first_not_of('0');
    // Zero returns before the limits are checked, so "0e999" is accepted and "-0.00" loses its
    // sign.
    if (firstNonZero == std::string::npos) return Decimal();
    digits.erase(0, firstNonZero);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // Zeros at both ends are already gone and do not count. 38 digits stay below 10^38, which
    // __int128 can hold.
    if (digits.size() > std::size_t(maxDigits)) return std::nullopt;
    if (exponent < minExponent || exponent > maxExponent) return std::nullopt;

    __int128 coefficient = 0;
    for (char c : digits)
        coefficient = coefficient * 10 + (c - '0');
    return Decimal(negative ? -coefficient : coefficient, int(exponent));
}

std::string Decimal::text() const {
    const __int128 magnitude = coefficient_ < 0 ? -coefficient_ : coefficient_;
    std::string digits = digitsOf(magnitude);
    if (exponent_ >= 0) {
        if (magnitude != 0) digits.append(std::size_t(exponent_), '0');
    } else {
        const std::size_t fraction = std::size_t(-exponent_);
        // Leaves one digit before the point: 25 with exponent -2 gets 2 - 2 + 1 = 1 zero, giving
        // "025" and then "0.25".
        if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
        const std::size_t point = digits.size() - fraction;
        digits = digits.substr(0, point) + '.' + digits.substr(point);
    }
    return coefficient_ < 0 ? "-" + digits : digits;
}

std::optional<std::int64_t> Decimal::integerValue() const {
    // With trailing zeros stripped, a negative exponent proves that there is a fraction.
    if (exponent_ < 0) return std::nullopt;
    __int128 value = coefficient_;
    constexpr __int128 limit = std::numeric_limits<std::int64_t>::max();
    for (int e = 0; e < exponent_; ++e) {
        value *= 10;
        if (value > limit || value < -limit - 1) return std::nullopt;
    }
    if (value > limit || value < -limit - 1) return std::nullopt;
    return std::int64_t(value);
}

std::optional<std::uint64_t> Decimal::unsignedValue() const {
    if (exponent_ < 0 || coefficient_ < 0) return std::nullopt;
    __int128 value = coefficient_;
    constexpr __int128 limit = std::numeric_limits<std::uint64_t>::max();
    // The limit is tested before each multiplication, so the product stays far inside __int128.
    for (int e = 0; e < exponent_ && value <= limit; ++e)
        value *= 10;
    if (value > limit) return std::nullopt;
    return std::uint64_t(value);
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    const int signA = (coefficient_ > 0) - (coefficient_ < 0);
    const int signB = (other.coefficient_ > 0) - (other.coefficient_ < 0);
    if (signA != signB || signA == 0) return signA <=> signB;

    // Same sign, both non-zero: compare magnitudes by order of size, then digit by digit.
    std::string a = digitsOf(signA > 0 ? coefficient_ : -coefficient_);
    std::string b = digitsOf(signB > 0 ? other.coefficient_ : -other.coefficient_);
    // Digit count plus exponent gives the places before the point: 5 - 1 = 4 for 9900.5, 1 + 2 = 3
    // for 100.
    const int sizeA = int(a.size()) + exponent_;
    const int sizeB = int(b.size()) + other.exponent_;
    std::strong_ordering magnitude = sizeA <=> sizeB;
    if (magnitude == 0) {
        const std::size_t width = std::max(a.size(), b.size());
        // Padding on the right lines up the leading digits: 9900 is held as 99 and compares with
        // 99005 as 99000.
        a.resize(width, '0');
        b.resize(width, '0');
        const int c = a.compare(b);
        magnitude = c <=> 0;
    }
    return signA > 0 ? magnitude : 0 <=> magnitude;
}

Decimal Decodable<Decimal>::decode(const Value& v) {
    if (!v.json().is_number()) v.mismatch("Decimal");
    const std::string text = v.numberText();
    if (auto d = Decimal::parse(text)) return *d;
    v.fail(DecodingError::Kind::dataCorrupted, "Decimal",
           "Parsed JSON number <" + text + "> does not fit in Decimal.");
}

OrderedJson Encodable<Decimal>::encode(const Decimal& value) {
    if (auto integer = value.integerValue()) return OrderedJson(*integer);
    // Covers whole values above the signed range, from 2^63 to 2^64 - 1.
    if (auto big = value.unsignedValue()) return OrderedJson(*big);
    // The writer prints a double in its shortest round-trip form. That text is this exact value
    // whenever the value has few enough digits; check it against the writer's own output.
    const std::string text = value.text();
    const double d = std::strtod(text.c_str(), nullptr);
    OrderedJson number(d);
    // 0.1 passes, but for 12345678901234567.5 the nearest double is 12345678901234568, so the
    // comparison fails and the error is thrown.
    if (std::isfinite(d) && Decimal::parse(number.dump()) == value) return number;
    throw std::range_error("the amount " + text + " cannot be written exactly as a JSON number");
}

} // namespace vorka::api
