#include "platform/text/JsonReader.h"

#include "tests/support/CostGrowth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

namespace text = vorka::text;
using Json = nlohmann::json;

namespace {

enum class Shape { arrays, objects, mixed };

// `depth` containers, one inside the other, around a 1.
std::string nested(int depth, Shape shape) {
    std::string open, close;
    for (int level = 0; level < depth; ++level) {
        const bool array = shape == Shape::arrays || (shape == Shape::mixed && level % 2 == 0);
        open += array ? "[" : "{\"a\":";
        close += array ? "]" : "}";
    }
    return open + "1" + std::string(close.rbegin(), close.rend());
}

TEST(JsonReader, RefusesNestingDeeperThanTheLimitAndReadsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    const int limit = text::kMaxJsonDepth;
    const std::vector<Case> cases = {
        {"arrays at the limit", nested(limit, Shape::arrays), true},
        {"arrays one over", nested(limit + 1, Shape::arrays), false},
        {"objects at the limit", nested(limit, Shape::objects), true},
        {"objects one over", nested(limit + 1, Shape::objects), false},
        {"mixed at the limit", nested(limit, Shape::mixed), true},
        {"mixed one over", nested(limit + 1, Shape::mixed), false},
        {"a member's 60,000 arrays", nested(60000, Shape::arrays), false},
        {"120,000 objects", nested(120000, Shape::objects), false},
        {"120,000 mixed", nested(120000, Shape::mixed), false},
        {"a deep member beside shallow ones", R"({"a":[1,{"b":2}],"c":)" + nested(limit, Shape::mixed) + "}",
         false},
        {"20,001 arrays", "[" + std::string(20000, '[') + "]" + std::string(19999, ']') + "]", false},
        {"many at the limit side by side",
         "[" + nested(limit - 1, Shape::arrays) + "," + nested(limit - 1, Shape::objects) + "]", true},
    };
    for (const auto& c : cases) {
        const auto read = text::readJson(c.text);
        if (c.read) {
            EXPECT_EQ(read.error, "") << c.name;
            // Printing recurses; this one is shallow enough for it.
            EXPECT_EQ(read.value.dump(), c.text) << c.name;
            EXPECT_TRUE(read.outline.is_discarded()) << c.name;
            EXPECT_NO_THROW(text::readJsonOrThrow(c.text)) << c.name;
        } else {
            EXPECT_EQ(read.error, "nested deeper than 64 levels") << c.name;
            EXPECT_TRUE(read.value.is_discarded()) << c.name;
            EXPECT_FALSE(read.outline.is_discarded()) << c.name;
            EXPECT_THROW(text::readJsonOrThrow(c.text), Json::parse_error) << c.name;
        }
    }
}

// A request refused for its depth still has the id its error reply answers, and what is left of
// it is shallow enough for everything that walks a document.
TEST(JsonReader, ADeepRequestKeepsItsIdInTheOutline) {
    const std::string text = R"({"id":7,"op":"save","profile":{"protocol":{"providerConfiguration":{"x":)" +
                             nested(60000, Shape::arrays) + "}}}}";
    const auto read = text::readJson(text);
    ASSERT_EQ(read.error, "nested deeper than 64 levels");
    EXPECT_EQ(read.outline.at("id"), 7);
    EXPECT_EQ(read.outline.at("op"), "save");
    const Json copy = read.outline;
    EXPECT_LT(copy.dump().size(), 200u);
}

// Bytes a member, a server or a damaged file may send: each is read or refused with a reason, and
// nothing is thrown. The numbers once ended root's service with nlohmann's out_of_range.
TEST(JsonReader, HostileTextIsRefusedWithAReasonAndNeverThrows) {
    struct Case {
        const char* name;
        std::string text;
        std::string error; // the start of the reason; empty when the text is read
    };
    const std::string range = "a number out of range: ";
    const std::string syntax = "parse error at line 1";
    const std::string wide = "[" + std::string(87000 * 3, ' ') + "]";
    std::string wideObjects = "[";
    for (int i = 0; i < 87000; ++i)
        wideObjects += i ? ",{}" : "{}";
    wideObjects += "]";
    const std::vector<Case> cases = {
        {"1e400", "1e400", range + "1e400"},
        {"-1e400", "-1e400", range + "-1e400"},
        {"1.8e308", "1.8e308", range + "1.8e308"},
        {"214748e647", "214748e647", range + "214748e647"},
        {"in an array", "[1e999]", range + "1e999"},
        {"in an object", R"({"a":1e400})", range + "1e400"},
        {"a request's field", R"({"id":1,"op":"version","x":1e400})", range + "1e400"},
        {"the id itself", R"({"id":1e400,"op":"version"})", range + "1e400"},
        {"309 digits", std::string(309, '9'), range + "999"},
        {"400 digits", "[" + std::string(400, '7') + "]", range + "777"},
        {"262,000 digits", R"({"id":2,"n":)" + std::string(262000, '1') + "}", range + "111"},
        {"invalid UTF-8", "\"\xff\"", syntax},
        {"a lone lead byte", "[\"\xc3\"]", syntax},
        {"an overlong slash", "\"\xc0\xaf\"", syntax},
        {"NUL alone", std::string(1, '\0'), "a NUL byte at offset 0"},
        {"NUL in a string", std::string("\"a\0b\"", 5), "a NUL byte at offset 2"},
        {"NUL after the text", std::string("{}\0{\"op\":1}", 11), "a NUL byte at offset 2"},
        {"NUL after a long blank", "{}" + std::string(300, ' ') + std::string("\0{\"op\":1}", 9),
         "a NUL byte at offset 302"},
        {"NUL far into a string", "\"" + std::string(5000, 'x') + std::string("\0\"", 2),
         "a NUL byte at offset 5001"},
        {"deep", nested(100000, Shape::mixed), "nested deeper than 64 levels"},
        {"deep then out of range", "[" + nested(100, Shape::arrays) + ",1e400]", range + "1e400"},
        {"a long unclosed string", "\"" + std::string(300000, 'x'), syntax},
        // Read: nothing in them is refused.
        {"just inside a double", "[1.7976931348623157e308,-1.7976931348623157e308,4.9e-324,1e-400]", ""},
        {"308 digits", std::string(308, '9'), ""},
        {"87,000 empty objects", wideObjects, ""},
        {"a wide blank", wide, ""},
    };
    for (const auto& c : cases) {
        text::JsonRead read;
        ASSERT_NO_THROW(read = text::readJson(c.text)) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(read.error, "") << c.name;
            EXPECT_FALSE(read.value.is_discarded()) << c.name;
            EXPECT_NO_THROW(text::readJsonOrThrow(c.text)) << c.name;
            continue;
        }
        EXPECT_TRUE(read.value.is_discarded()) << c.name;
        EXPECT_EQ(read.error.substr(0, c.error.size()), c.error) << c.name << ": " << read.error;
        // A peer chooses how long its token is, not how long the reason.
        EXPECT_LE(read.error.size(), text::kMaxJsonErrorSize + 3) << c.name;
        EXPECT_THROW(text::readJsonOrThrow(c.text), Json::parse_error) << c.name;
    }
}

// A repeated key keeps its last value, at every depth, as nlohmann's own parser
// does: whatever else reads the same bytes (the app, a peer's parser) must not see another request.
TEST(JsonReader, ARepeatedKeyKeepsItsLastValue) {
    const std::string text = R"({"op":"version","id":1,"op":"personal.start","x":{"a":1,"a":[2]}})";
    const Json expected = {{"op", "personal.start"}, {"id", 1}, {"x", {{"a", {2}}}}};
    EXPECT_EQ(text::readJson(text).value, expected);
    EXPECT_EQ(text::readJsonOrThrow(text), expected);
    EXPECT_EQ(text::readJson(R"({"id":1,"id":2,"n":1e400})").outline, (Json{{"id", 2}}));
}

// A request refused for a number still has the id read before it, to be answered by; one whose id is
// the number has none.
TEST(JsonReader, ANumberOutOfRangeKeepsWhatWasReadBeforeIt) {
    const auto read = text::readJson(R"({"id":7,"op":"version","x":[1,2e400],"y":3})");
    EXPECT_EQ(read.outline, (Json{{"id", 7}, {"op", "version"}, {"x", {1}}}));
    EXPECT_EQ(text::readJson(R"({"id":1e400,"op":"version"})").outline, Json::object());
    EXPECT_TRUE(text::readJson("1e400").outline.is_discarded());
    EXPECT_TRUE(text::readJson(R"({"id":7,"op":"version","x":1e400]})").outline.is_object())
        << "the syntax after the number is never reached";
    EXPECT_TRUE(text::readJson(R"({"id":7,"op":"version"])").outline.is_discarded());
}

// Reading 8 times the text costs about 8 times as much for every shape; a reader whose cost grows
// with the square (nlohmann's callback parser scanned the parent after every closing brace) pays 64
// times. Each side is the least of several interleaved readings, so a pause elsewhere on a loaded
// machine stretches neither, and the bound lies far from both. The same holds when the reading keeps
// an object's keys in order (nlohmann's ordered parser looks every key up among the others).
TEST(JsonReader, CostGrowsInStepWithTheText) {
    struct Shape {
        const char* name;
        std::function<std::string(int)> make; // about n * 3 bytes
    };
    const auto repeat = [](const std::string& open, const std::string& item, const std::string& close,
                           int n) {
        std::string out = open;
        for (int i = 0; i < n; ++i)
            out += (i ? "," : "") + item;
        return out + close;
    };
    const std::vector<Shape> shapes = {
        {"empty objects in an array", [&](int n) { return repeat("[", "{}", "]", n); }},
        {"empty arrays in an array", [&](int n) { return repeat("[", "[]", "]", n); }},
        {"objects under many keys",
         [](int n) {
             std::string out = "{";
             for (int i = 0; i < n / 4; ++i)
                 out += (i ? ",\"" : "\"") + std::to_string(i) + "\":{}";
             return out + "}";
         }},
        {"small values", [&](int n) { return repeat("[", "1", "]", n); }},
        {"deep past the limit", [](int n) { return std::string(n, '[') + std::string(n, ']'); }},
        {"a long string", [](int n) { return "\"" + std::string(3 * n, 'x') + "\""; }},
        {"a long number", [](int n) { return "[0." + std::string(3 * n, '1') + "]"; }},
    };
    constexpr int kSmall = 8000, kFactor = 8;
    for (const auto& shape : shapes) {
        const std::string small = shape.make(kSmall), large = shape.make(kSmall * kFactor);
        const double ratio = vorka::test::costRatio([&] { (void)text::readJson(small); },
                                                    [&] { (void)text::readJson(large); });
        EXPECT_LT(ratio, 3.0 * kFactor)
            << shape.name << ": " << small.size() << " and " << large.size() << " bytes";
        EXPECT_LT(vorka::test::costRatio([&] { (void)text::readOrderedJson(small); },
                                         [&] { (void)text::readOrderedJson(large); }),
                  3.0 * kFactor)
            << shape.name << ", keeping the order";
    }
}

// A whole number is taken only as it stands: a double past the type's range (1e300 as an id) made
// nlohmann's get<T>() undefined behaviour.
TEST(JsonReader, AWholeNumberIsTakenOnlyWhenTheTypeHoldsIt) {
    EXPECT_EQ(text::wholeNumber<long long>(Json(-5)), -5);
    EXPECT_EQ(text::wholeNumber<unsigned>(Json(4294967295u)), 4294967295u);
    EXPECT_EQ(text::wholeNumber<int>(Json(-2147483648LL)), -2147483648);
    for (const Json& refused : {Json(1e300), Json(-1e300), Json(1.5), Json(2.0), Json(4294967296u), Json(-1),
                                Json("7"), Json(nullptr), Json(true)})
        EXPECT_FALSE(text::wholeNumber<unsigned>(refused)) << refused.dump();
    EXPECT_FALSE(text::wholeNumber<int>(Json(2147483648LL)));
    EXPECT_FALSE(text::wholeNumber<long long>(Json(18446744073709551615u)));
}

TEST(JsonReader, SyntaxErrorsAreRefusedWithTheParsersReason) {
    for (const std::string text : {"", "{", "[1,]", "{\"a\":1} x", "nul", "\"\\x\""}) {
        const auto read = text::readJson(text);
        EXPECT_TRUE(read.value.is_discarded()) << text;
        EXPECT_NE(read.error.find("parse error"), std::string::npos) << text << ": " << read.error;
        EXPECT_TRUE(read.outline.is_discarded()) << text;
        EXPECT_THROW(text::readJsonOrThrow(text), Json::parse_error) << text;
    }
}

} // namespace
