#include "api/transport/DebugDump.h"

#include "tests/support/CostGrowth.h"

#include <gtest/gtest.h>

namespace dump = vorka::api::dump;

namespace {

// A server profile in a reply is dumped without any of its inline blocks, whatever the tag.
TEST(DebugDump, MasksEveryInlineBlockOfAProfile) {
    const std::string blocks[] = {
        "<secret>\nSTATIC-SECRET\n</secret>",
        "<pkcs12>\nPKCS12-SECRET\n</pkcs12>",
        "<tls-crypt-v2>\nV2-SECRET\n</tls-crypt-v2>",
        "  <Key> # the client key\nKEY-SECRET\n</Key>",
        "<http-proxy-user-pass>\nuser\nPROXY-SECRET\n</http-proxy-user-pass>",
        "<auth-user-pass>\nuser\nAUTH-SECRET\n</auth-user-pass>",
        "<connection>\nremote a\n</connection>\n-----BEGIN OpenVPN Static key V1-----\nHEX-SECRET",
        "<ca>\nnever closed CA-SECRET",
    };
    for (const auto& block : blocks) {
        SCOPED_TRACE(block);
        nlohmann::json reply = {{"status", true},
                                {"data", {{"cert", "client\nremote a\n" + block}, {"pip", "1.2.3.4"}}}};
        const auto text = dump::replyBody(reply.dump());
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->find("SECRET"), std::string::npos) << *text;
        EXPECT_NE(text->find(std::string(dump::kMask)), std::string::npos) << *text;
        EXPECT_NE(text->find("1.2.3.4"), std::string::npos) << *text;
        EXPECT_EQ(dump::requestBody(reply.dump()).find("SECRET"), std::string::npos);
    }
    // Text that merely mentions a tag stays readable.
    nlohmann::json plain = {{"title", "Use a <b>strong</b> password"}};
    EXPECT_NE(dump::replyBody(plain.dump())->find("strong"), std::string::npos);
}

// A reply is shown with its keys in the order they came, and showing one of many keys costs in
// step with their number: nlohmann's ordered parser looked every key up among the others, and a
// reply of 100,000 keys took 18.6 s.
TEST(DebugDump, ShowsAReplyInOrderAtACostInStepWithItsKeys) {
    EXPECT_EQ(
        dump::replyBody(R"({"z":1,"a":{"y":[2,{"b":3}],"c":null},"m":"x"})"),
        "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": [\n      2,\n      {\n        \"b\": 3\n      }\n    ],\n    "
        "\"c\": null\n  },\n  \"m\": \"x\"\n}");
    EXPECT_FALSE(dump::replyBody(R"({"a":1e400})"));
    const auto keys = [](int n) {
        std::string out = "{";
        for (int i = 0; i < n; ++i)
            out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        return out + "}";
    };
    const std::string small = keys(4000), large = keys(32000);
    EXPECT_LT(
        vorka::test::costRatio([&] { (void)dump::replyBody(small); }, [&] { (void)dump::replyBody(large); }),
        24.0);
}

} // namespace
