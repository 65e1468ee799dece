/*
 * Checks, row by row, how certificate text turns into bytes: each text goes through a fresh
 * configuration and the result is compared with the expected bytes, or with no value where
 * decoding must be refused.
 */
#include "vpncontrol/ikev2/IKEv2Config.h"

#include <gtest/gtest.h>

using vorka::vpncontrol::IKEv2Config;

namespace {

std::optional<std::vector<std::uint8_t>> derOf(const std::string& cert) {
    IKEv2Config config;
    config.cert = cert;
    return config.certificateData();
}

std::vector<std::uint8_t> bytes(const std::string& s) {
    // Copies by iterator, so zero bytes inside the string survive.
    return {s.begin(), s.end()};
}

} // namespace

TEST(IKEv2ConfigTest, certificateDataStripsOnlyMarkersAndLineFeeds) {
    struct Case {
        const char* name;
        std::string cert;
        // No value means refused, which is not the same as an empty string: empty text decodes
        // successfully to zero bytes.
        std::optional<std::string> der;
    };
    // In the first row the two lines join to TWFuTWE=, which decodes to "Man" plus "Ma". The
    // binary row gives its length because its text contains a zero byte.
    const Case cases[] = {
        {"pem", "-----BEGIN CERTIFICATE-----\nTWFu\nTWE=\n-----END CERTIFICATE-----\n", "ManMa"},
        {"bare base64", "TWFuTQ==", "ManM"},
        {"markers anywhere", "TW-----END CERTIFICATE-----Fu", "Man"},
        {"empty", "", ""},
        {"binary result", "AP8=", std::string("\x00\xff", 2)},
        {"carriage returns stay", "-----BEGIN CERTIFICATE-----\r\nTWFu\r\n-----END CERTIFICATE-----\r\n",
         std::nullopt},
        {"spaces stay", "TWFu TWFu", std::nullopt},
        {"markers are case-sensitive", "-----begin certificate-----\nTWFu", std::nullopt},
        {"padding required", "TWE", std::nullopt},
        {"padding only at the end", "TQ==TWFu", std::nullopt},
        {"url-safe alphabet", "-_-_", std::nullopt},
        {"all padding", "====", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = derOf(c.cert);
        if (c.der) {
            // Ends the test before the next line would dereference an empty result.
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, bytes(*c.der)) << c.name;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.name;
        }
    }
}
