/*
 * Exercises Decimal as a plain value and as a JSON field, with the aim that no digit is lost on
 * the way. Parsing and comparison are tested directly on texts; the JSON path runs through Amount,
 * a local model with one required and one optional amount. A value either survives encoding
 * unchanged or makes the encoder throw. Failed reads must name the type as "Decimal" in the
 * reason.
 */
#include "ModelTestSupport.h"

#include "api/models/Decimal.h"

using namespace vorka::api;
using namespace vorka::api::test;

namespace {
struct Amount {
    Decimal price;
    std::optional<Decimal> discount;
    // The checked reads turn a missing or mistyped key into an error that names it. The optional
    // read lets discount be absent, but a discount of the wrong type still fails.
    static Amount decode(const Keyed& c) {
        return Amount{c.decodeChecked<Decimal>("price"), c.decodeCheckedIfPresent<Decimal>("discount")};
    }
    void encode(KeyedWriter& w) const {
        w.encode("price", price);
        w.encodeIfPresent("discount", discount);
    }
};
} // namespace

TEST(Decimal, ParsesJsonNumberTextsExactly) {
    // The right column is the normal form that text() gives: trailing zeros are cut, exponents are
    // worked out and negative zero loses its sign. So 1.5e3 becomes 1500 and 25E-3 becomes 0.025.
    // The longest number has 29 + 9 = 38 digits and is kept whole.
    const std::pair<const char*, const char*> cases[] = {
        {"9900.5", "9900.5"},
        {"0.1", "0.1"},
        {"-12", "-12"},
        {"1.50", "1.5"},
        {"1.5e3", "1500"},
        {"25E-3", "0.025"},
        {"-0.0", "0"},
        {"0", "0"},
        {"12345678901234567890123456789.123456789", "12345678901234567890123456789.123456789"},
        {"100e-2", "1"},
    };
    for (const auto& [text, plain] : cases) {
        const auto d = Decimal::parse(text);
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->text(), plain) << text;
    }
    // A number needs digits on both sides of the point and after the "e", and no leading plus.
    // Exponents of 200 either way are out of range, and 39 digits are one more than the longest
    // accepted case above.
    for (const char* bad : {"", "-", "1.", ".5", "1e", "abc", "1.2.3", "+1", "1e200", "1e-200",
                            "123456789012345678901234567890123456789"}) // 39 digits
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, ComparesByValue) {
    EXPECT_EQ(*Decimal::parse("9900.50"), *Decimal::parse("9900.5"));
    EXPECT_EQ(*Decimal::parse("1e2"), Decimal(100));
    EXPECT_LT(*Decimal::parse("0.1"), *Decimal::parse("0.11"));
    EXPECT_LT(*Decimal::parse("-2"), *Decimal::parse("-1.5"));
    // 999.999 has more digits than 1000 but is smaller, so the scales must be aligned before
    // digits are compared.
    EXPECT_GT(*Decimal::parse("1000"), *Decimal::parse("999.999"));
    EXPECT_LT(*Decimal::parse("-0.5"), Decimal(0));
}

TEST(Decimal, RoundTripsThroughJsonExactly) {
    for (const char* text : {"9900.5", "0.1", "0.3", "19.99", "-4500", "12000", "0.000001",
                             "123456789.123456", "9223372036854775807", "1e30"}) {
        const std::string json = std::string(R"({"price":)") + text + "}";
        const Amount a = decodeJson<Amount>(json);
        EXPECT_EQ(a.price, *Decimal::parse(text)) << text;
        const std::string written = encodeJson(a);
        // The second decoding compares values, not texts, so the writer may spell a number such as
        // 1e30 in another way.
        EXPECT_EQ(decodeJson<Amount>(written).price, a.price) << written;
    }
    EXPECT_EQ(encodeJson(Amount{*Decimal::parse("9900.5"), Decimal(0)}), R"({"price":9900.5,"discount":0})");
    EXPECT_EQ(encodeJson(Amount{*Decimal::parse("0.1"), std::nullopt}), R"({"price":0.1})");
}

TEST(Decimal, ValuesTheWriterCannotPrintExactlyFailToEncode) {
    // These 23 significant digits are more than the writer can print, so it throws instead of
    // rounding.
    const Amount a{*Decimal::parse("0.12345678901234567890123"), std::nullopt};
    EXPECT_THROW(encodeJson(a), std::range_error);
}

TEST(Decimal, CheckedReadsNameTheDecimalType) {
    const auto amount = decodingAs<Amount>();
    expectFailures({
        {R"({"price": "9900"})", amount, "price", "Decimal 타입 불일치"},
        {R"({"price": null})", amount, "price", "Decimal null 값"},
        {R"({})", amount, "price", "키 없음"},
        {R"({"price": 1, "discount": "0"})", amount, "discount", "Decimal 타입 불일치"},
        {R"({"price": 1e300})", amount, "", ""}, // does not fit: invalid data
    });
}
