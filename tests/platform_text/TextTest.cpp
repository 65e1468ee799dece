/*
 * Checks the two text helpers by example: trim, with its default blanks and with a caller's own
 * set, and the key-value parser, with one small file that mixes good and bad lines. The parser
 * reports a bad line as an entry of its own and goes on, so a single parse covers every case.
 */
#include "platform/text/KeyValueText.h"
#include "platform/text/Trim.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::string_literals;
using vorka::text::KeyValueText;
using vorka::text::trim;

TEST(Trim, DropsTheBlanksAtEitherEndOnly) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(" \t\r\n"), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("x"), "x");
    // A caller's own blanks, a NUL among them.
    EXPECT_EQ(trim("\v\0a\f"s, std::string_view("\v\f\0", 3)), "a");
}

TEST(KeyValueText, ReadsEveryUsableLineAndNamesEachBadOne) {
    const auto parsed = KeyValueText::parse("# a comment\n"
                                            "  alpha = one two  # the rest is a comment\r\n"
                                            "\n"
                                            "beta=\n"
                                            "just words\n"
                                            " = no key\n"
                                            "bad\0line = x\n"
                                            "gamma = =three"s,
                                            "f.conf");
    struct Expected {
        const char* key;
        const char* value;
        const char* where;
        const char* problem;
    };
    // An empty value is accepted, as for beta, but an empty key is not. A bad line keeps its place
    // in the order, with key and value empty and where still set.
    const std::vector<Expected> expected{
        {"alpha", "one two", "f.conf:2: ", ""},
        {"beta", "", "f.conf:4: ", ""},
        {"", "", "f.conf:5: ", "f.conf:5: not a `key = value` line"},
        {"", "", "f.conf:6: ", "f.conf:6: not a `key = value` line"},
        {"", "", "f.conf:7: ", "f.conf:7: a NUL byte in the line"},
        // The last line needs no newline, and only the first `=` splits.
        {"gamma", "=three", "f.conf:8: ", ""},
    };
    // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(parsed.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].where);
        EXPECT_EQ(parsed.lines[i].key, expected[i].key);
        EXPECT_EQ(parsed.lines[i].value, expected[i].value);
        EXPECT_EQ(parsed.lines[i].where, expected[i].where);
        EXPECT_EQ(parsed.lines[i].problem, expected[i].problem);
    }
}
