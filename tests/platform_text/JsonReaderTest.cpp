#include "platform/text/JsonReader.h"

#include <gtest/gtest.h>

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
