#include "api/transport/DebugDump.h"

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

} // namespace
