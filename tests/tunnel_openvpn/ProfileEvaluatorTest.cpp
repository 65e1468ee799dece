#include "tunnel/openvpn/ProfileEvaluator.h"

#include <gtest/gtest.h>

using vorka::tunnel::OpenVPNAdapterError;
using vorka::tunnel::ProfileEvaluator;

namespace {

const std::string kBase = "client\n"
                          "dev tun\n"
                          "proto udp\n"
                          "remote vpn.example.net 1194\n"
                          "# a comment\n"
                          "; another\n"
                          "remote-cert-tls server\n"
                          "<ca>\n"
                          "-----BEGIN CERTIFICATE-----\n"
                          "up /bin/sh is key material here, not an option\n"
                          "-----END CERTIFICATE-----\n"
                          "</ca>\n"
                          "<tls-crypt>\nabc\n</tls-crypt>\n";

TEST(ProfileEvaluator, AutologinWhenTheProfileAsksNoCredentials) {
    EXPECT_TRUE(ProfileEvaluator::evaluate(kBase).autologin);
    EXPECT_FALSE(ProfileEvaluator::evaluate(kBase + "auth-user-pass\n").autologin);
    EXPECT_FALSE(
        ProfileEvaluator::evaluate(kBase + "  --auth-user-pass   # asked over management\n").autologin);
}

TEST(ProfileEvaluator, RefusesEverythingThatRunsLoadsOrTouchesFiles) {
    const std::string refused[] = {
        "up /bin/sh",
        "down /bin/sh",
        "route-up /bin/sh",
        "script-security 2",
        "plugin /usr/lib/evil.so",
        "--up /bin/sh",
        "\"up\" /bin/sh",
        "u\\p /bin/sh",
        "management 127.0.0.1 7505",
        "management-hold",
        "config /etc/other.conf",
        "cd /",
        "chroot /",
        "daemon",
        "log /tmp/x",
        "log-append /tmp/x",
        "writepid /tmp/pid",
        "status /tmp/status",
        "dev tap",
        "dev tun5",
        "dev-node /dev/net/tun",
        "dev-type tap",
        "ca /etc/ssl/ca.pem",
        "tls-auth ta.key 1",
        "pkcs12 client.p12",
        "auth-user-pass /etc/passwd",
        "askpass /tmp/p",
        "setenv PATH /tmp",
        "engine dynamic",
        "providers legacy",
        "tmp-dir /tmp",
        "user nobody",
        "http-proxy proxy 8080 /tmp/creds",
        "ignore-unknown-option up",
        "<auth-user-pass>\nuser\npass\n</auth-user-pass>",
        "<dh>\nx",
        "<key>\nnever closed",
    };
    for (const auto& line : refused) {
        SCOPED_TRACE(line);
        try {
            ProfileEvaluator::evaluate(kBase + line + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const OpenVPNAdapterError& error) {
            EXPECT_TRUE(error.fatal());
            EXPECT_EQ(error.message(), "ERR_PROFILE_OPTION");
            EXPECT_NE(std::string(error.what()).find("line"), std::string::npos) << error.what();
        }
    }
}

TEST(ProfileEvaluator, ChecksOptionsInsideConnectionBlocksAndNamesTheLine) {
    EXPECT_NO_THROW(ProfileEvaluator::evaluate(kBase + "<connection>\nremote a 1194 udp\n</connection>\n"));
    try {
        ProfileEvaluator::evaluate("client\n<connection>\nremote a\nup /bin/sh\n</connection>\n");
        ADD_FAILURE() << "accepted";
    } catch (const OpenVPNAdapterError& error) {
        EXPECT_NE(std::string(error.what()).find("line 4"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("\"up\""), std::string::npos) << error.what();
    }
    EXPECT_THROW(ProfileEvaluator::evaluate("# only a comment\n"), OpenVPNAdapterError);
}

TEST(ProfileEvaluator, SplitsLinesAsOpenVPNDoes) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(ProfileEvaluator::splitLine("  remote host  1194 # note"), (Words{"remote", "host", "1194"}));
    EXPECT_EQ(ProfileEvaluator::splitLine("--verify-x509-name \"CN=a b\" name"),
              (Words{"verify-x509-name", "CN=a b", "name"}));
    EXPECT_EQ(ProfileEvaluator::splitLine("dhcp-option DOMAIN 'x;y'"),
              (Words{"dhcp-option", "DOMAIN", "x;y"}));
    EXPECT_EQ(ProfileEvaluator::splitLine("a\\ b c"), (Words{"a b", "c"}));
}

} // namespace
