#include "tunnel/openvpn/ProfileEvaluator.h"
#include "tunnel/openvpn/ProfileReader.h"

#include "ProfileSamples.h"

#include <gtest/gtest.h>

using vorka::tunnel::CanonicalProfile;
using vorka::tunnel::OpenVPNAdapterError;
using vorka::tunnel::ProfileEvaluator;
using vorka::tunnel::ProfileReader;
namespace samples = vorka::tunnel::samples;

namespace {

const std::string kBase = samples::base();

// The refusal's text, or "accepted".
std::string refusal(const std::string& profile) {
    try {
        ProfileEvaluator::canonicalize(profile);
        return "accepted";
    } catch (const OpenVPNAdapterError& error) {
        EXPECT_TRUE(error.fatal());
        EXPECT_EQ(error.message(), "ERR_PROFILE_OPTION");
        return error.what();
    }
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
        "tls-verify \"/bin/sh -c id\"",
        "script-security 2",
        "plugin /usr/lib/evil.so",
        "--up /bin/sh",
        "\"up\" /bin/sh",
        "u\\p /bin/sh",
        "Up /bin/sh",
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
        "engine dynamic",
        "providers legacy",
        "tmp-dir /tmp",
        "http-proxy proxy 8080 /tmp/creds",
        "ignore-unknown-option up",
        "setenv opt up /bin/sh",
        "setenv opt plugin /tmp/x.so",
        "dhcp-option DNS \"10.0.0.1\\nnameserver 6.6.6.6\"",
        "dhcp-option DNS dns.example.net",
        "dhcp-option DOMAIN \"a b\"",
        "dhcp-option PROXY_HTTP 10.0.0.1 8080",
        "remote host 1194 udp extra",
        "verb 12",
        "<auth-user-pass>\nuser\npass\n</auth-user-pass>",
        "<dh>\nx",
        "<key>\nnever closed",
        "<CA>\n" + samples::certificate() + "</CA>",
    };
    for (const auto& line : refused) {
        SCOPED_TRACE(line);
        const std::string why = refusal(kBase + line + "\n");
        EXPECT_TRUE(has(why, "line")) << why;
        EXPECT_FALSE(has(why, "accepted"));
    }
}

// Each of these was accepted by the old check, which waited for an exact "</ca>" line, while
// openvpn closes the block earlier and obeys the line after it (see the differential test).
TEST(ProfileEvaluator, RefusesDirectivesHiddenBehindAnEarlyClosingTag) {
    const std::string a255(255, 'A');
    const struct {
        std::string closing;
        std::string hidden;
    } cases[] = {
        {"</ca> x", "tls-verify \"/bin/sh -c id\""},
        {"</ca>x", "plugin /tmp/x.so"},
        {"   </ca> x", "writepid /tmp/pid"},
        {"</ca>\t# closed", "plugin /tmp/x.so"},
        {a255 + "</ca>", "tls-verify \"/bin/sh -c id\""},
        {"</ca>" + std::string(250, ' ') + "writepid /tmp/pid", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing.substr(0, 20) + " / " + c.hidden);
        const std::string why = refusal(samples::hidden(c.closing, c.hidden));
        // The closing line, or the hidden one after it.
        EXPECT_TRUE(has(why, "line 14: ") || has(why, "line 15: ")) << why;
    }
    // The rest of a long closing line is read as a line of its own, as openvpn reads it.
    EXPECT_TRUE(has(refusal(samples::hidden("</ca>" + std::string(250, ' ') + "plugin /tmp/x.so", "")),
                    "\"plugin\" is not allowed"));
    // 254 bytes before the tag do not close the block, nor does the tag in other case: for openvpn
    // the line after it is key material too, and it never reaches openvpn.
    for (const std::string& early : {std::string(254, 'A') + "</ca>", std::string("</CA>")}) {
        auto profile = ProfileEvaluator::canonicalize(samples::head() + "<ca>\n" + samples::certificate() +
                                                      early + "\nup /bin/sh\n</ca>\nauth-user-pass\n");
        EXPECT_FALSE(has(profile.text(), "up /bin/sh")) << profile.text();
        EXPECT_FALSE(has(profile.text(), "</CA>")) << profile.text();
    }
}

TEST(ProfileEvaluator, ReadsLinesAsOpenVPNDoes) {
    const std::string pad254 = "verify-x509-name " + std::string(254 - 17, 'a');
    EXPECT_EQ(refusal(kBase + pad254 + "\n"), "accepted");
    EXPECT_TRUE(has(refusal(kBase + pad254 + "a\n"), "longer than openvpn reads"));
    EXPECT_TRUE(has(refusal(kBase + std::string("verb 3\0 up /bin/sh\n", 19)), "NUL"));
    EXPECT_TRUE(has(refusal(kBase + "verb \"3\n"), "cannot split"));
    EXPECT_TRUE(has(refusal(kBase + "verb \\3\n"), "cannot split"));

    // CR/LF line ends, a byte order mark, leading blanks, comments and quoting all read alike.
    std::string crlf;
    for (char c :
         "\xEF\xBB\xBF" + kBase + "  verb 3 # a note\r\n\t; a comment\r\n\"remote-cert-tls\" 'server'\n") {
        if (c == '\n') crlf += '\r';
        if (c) crlf += c;
    }
    auto profile = ProfileEvaluator::canonicalize(crlf);
    EXPECT_EQ(profile.text(),
              ProfileEvaluator::canonicalize(kBase + "verb 3\nremote-cert-tls server\n").text());
}

// Where openvpn's reading and ours could part by a byte, ours is on openvpn's side.
TEST(ProfileEvaluator, KeepsToOpenVPNsEdges) {
    // The written profile, or why there is none.
    const auto written = [](const std::string& profile) {
        try {
            return ProfileEvaluator::canonicalize(profile).text();
        } catch (const OpenVPNAdapterError& error) {
            return std::string(error.what());
        }
    };
    const std::string withAuth = samples::head() + "auth-user-pass\n";
    const std::string plain = written(withAuth + "<ca>\n" + samples::certificate() + "</ca>\n");
    // Blanks before a closing tag, a tab among them, are skipped.
    for (const std::string blanks : {"\t", " \t ", "\t\t"}) {
        SCOPED_TRACE(blanks.size());
        EXPECT_EQ(written(withAuth + "<ca>\n" + samples::certificate() + blanks + "</ca>\n"), plain);
    }

    // openvpn refuses a written line of 255 characters and its line feed.
    EXPECT_NO_THROW(CanonicalProfile::line("verify-x509-name", {std::string(254 - 17, 'a')}));
    EXPECT_THROW(CanonicalProfile::line("verify-x509-name", {std::string(255 - 17, 'a')}), std::length_error);
    // Quoting makes our line longer than the server's: '"a..a' becomes "\"a..a".
    const auto quotedName = [](size_t as) { return "verify-x509-name '\"" + std::string(as, 'a') + "'\n"; };
    EXPECT_EQ(refusal(kBase + quotedName(233)), "accepted");
    EXPECT_TRUE(
        has(refusal(kBase + quotedName(234)), "line 26: the \"verify-x509-name\" line would be longer"))
        << refusal(kBase + quotedName(234));

    // Inside <connection> openvpn reads lines from memory and cuts them from 256 bytes on; we
    // keep a byte away from that edge.
    const auto connection = [](size_t size) {
        std::string line = "connect-retry 2";
        line += std::string(size - line.size() - 3, ' ') + "100";
        return "<connection>\nremote 127.0.0.3\n" + line + "\n</connection>\n";
    };
    EXPECT_EQ(refusal(kBase + connection(254)), "accepted");
    for (size_t size : {255, 256, 300})
        EXPECT_TRUE(has(refusal(kBase + connection(size)), "line 28: the line is longer than openvpn reads"))
            << size;

    // DNS6 takes IPv6 addresses only; our up helper hands them to the resolver as such.
    EXPECT_EQ(refusal(kBase + "dhcp-option DNS6 2001:db8::53\n"), "accepted");
    for (const char* address : {"192.0.2.53", "::ffff:192.0.2.53x", "dns.example.net"})
        EXPECT_TRUE(has(refusal(kBase + "dhcp-option DNS6 " + address + "\n"), "DNS6 takes an address only"))
            << address;
    EXPECT_EQ(refusal(kBase + "dhcp-option DNS 192.0.2.53\n"), "accepted");

    // Fingerprints have the length openvpn wants: SHA-256 for peer-fingerprint, SHA-1 by default
    // for verify-hash.
    const auto fingerprint = [](int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += (i ? ":" : "") + std::string("AB");
        return out;
    };
    EXPECT_EQ(refusal(kBase + "peer-fingerprint " + fingerprint(32) + "\n"), "accepted");
    EXPECT_TRUE(has(refusal(kBase + "peer-fingerprint " + fingerprint(20) + "\n"), "SHA256"));
    EXPECT_EQ(refusal(kBase + "verify-hash " + fingerprint(20) + "\n"), "accepted");
    EXPECT_EQ(refusal(kBase + "verify-hash " + fingerprint(32) + " SHA256\n"), "accepted");
    EXPECT_TRUE(has(refusal(kBase + "verify-hash " + fingerprint(32) + "\n"), "SHA1"));
}

// The differential test checks these reasons against openvpn's own.
TEST(ProfileEvaluator, RefusesWhatOpenVPNWouldNotStartWith) {
    for (const auto& c : samples::startRefusals()) {
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(refusal(c.profile), "The profile is refused: " + c.reason);
    }
    // A server's certificate can be checked by its fingerprint instead of a CA.
    std::string byFingerprint = samples::head() + "auth-user-pass\npeer-fingerprint ";
    for (int i = 0; i < 32; ++i)
        byFingerprint += (i ? ":" : "") + std::string("0f");
    EXPECT_EQ(refusal(byFingerprint + "\n"), "accepted");
    // openvpn starts a profile without TLS, unencrypted or with a static key; we do not.
    for (const char* noTLS : {"dev tun\nremote 127.0.0.1\n", "dev tun\nremote 127.0.0.1\nauth-user-pass\n"})
        EXPECT_EQ(
            refusal(noTLS),
            "The profile is refused: the profile does not use TLS (neither --client nor --tls-client): its "
            "traffic would not be protected by a checked server certificate")
            << noTLS;
}

// The differential test shows openvpn would take each of these.
TEST(ProfileEvaluator, RefusesWhatLeavesAChannelWithoutEncryptionOrAuthentication) {
    for (const auto& weak : samples::weakenings()) {
        SCOPED_TRACE(weak.line);
        EXPECT_TRUE(has(refusal(kBase + weak.line + "\n"), weak.reason));
        EXPECT_TRUE(has(refusal(kBase + "setenv opt " + weak.line + "\n"), weak.reason));
    }
    for (const char* strong :
         {"cipher AES-256-GCM", "data-ciphers AES-256-GCM:CHACHA20-POLY1305",
          "data-ciphers-fallback AES-256-CBC", "auth SHA256", "tls-cipher DEFAULT:-aNULL:-eNULL",
          "tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384", "data-ciphers AES-256-GCM:nonesuch"})
        EXPECT_EQ(refusal(kBase + strong + "\n"), "accepted") << strong;
    // "pull" with "tls-client" is what "client" is: a password alone does.
    EXPECT_EQ(refusal("tls-client\npull\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n<ca>\n" +
                      samples::certificate() + "</ca>\n"),
              "accepted");
}

// openvpn is given the cipher string as we read it, one command per element; the differential test
// asks OpenSSL about each case.
TEST(ProfileEvaluator, ReadsCipherStringsAsOpenSSLDoes) {
    for (const auto& c : samples::cipherCases()) {
        SCOPED_TRACE(c.text);
        const std::string profile = kBase + "tls-cipher '" + c.text + "'\n";
        if (c.written.empty()) {
            EXPECT_TRUE(has(refusal(profile), "\"tls-cipher\" " + c.reason)) << refusal(profile);
        } else {
            const std::string text = ProfileEvaluator::canonicalize(profile).text();
            EXPECT_TRUE(has(text, "\ntls-cipher " + c.written + "\n")) << text;
        }
    }
    // TLS 1.3: the suites that encrypt and authenticate, in openvpn's spelling or OpenSSL's.
    const std::string text =
        ProfileEvaluator::canonicalize(
            kBase + "tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS-CHACHA20-POLY1305-SHA256\n")
            .text();
    EXPECT_TRUE(has(text, "\ntls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256\n"))
        << text;
    for (const char* weak : {"TLS_SHA256_SHA256", "TLS_AES_128_GCM_SHA256:", "TLS_NULL_WITH_NULL_NULL"})
        EXPECT_TRUE(
            has(refusal(kBase + "tls-ciphersuites " + weak + "\n"), "is not a TLS 1.3 suite that encrypts"))
            << weak;
}

TEST(ProfileEvaluator, DropsHarmlessClientLinesWithANoteAndCapsVerbosity) {
    const std::string profile = kBase + "user nobody\n"
                                        "group nogroup\n"
                                        "setenv FORWARD_COMPATIBLE 1\n"
                                        "setenv opt block-outside-dns\n"
                                        "ignore-unknown-option block-outside-dns register-dns\n"
                                        "block-outside-dns\n"
                                        "register-dns\n"
                                        "route-method exe\n"
                                        "setenv opt verb 11\n"
                                        "ca [inline]\n";
    auto canonical = ProfileEvaluator::canonicalize(profile);
    const std::string text = canonical.text();
    for (const char* gone : {"user", "group", "setenv", "block-outside-dns", "register-dns", "route-method",
                             "ignore-unknown-option", "[inline]", "verb 11"})
        EXPECT_FALSE(has(text, gone)) << gone;
    EXPECT_TRUE(has(text, "\nverb 4\n")) << text;
    const std::string expected[] = {"\"user\" is dropped",
                                    "\"group\" is dropped",
                                    "\"setenv\" is dropped",
                                    "\"block-outside-dns\" is dropped",
                                    "\"register-dns\" is dropped",
                                    "\"route-method\" is dropped",
                                    "\"ignore-unknown-option\" is dropped",
                                    "\"verb 11\" is lowered to 4",
                                    "\"ca\" is dropped"};
    std::string notes;
    for (const auto& note : canonical.notes)
        notes += note + "\n";
    for (const auto& note : expected)
        EXPECT_TRUE(has(notes, note)) << note << "\n" << notes;
    // A note names what was dropped, never a value that might be a secret.
    EXPECT_FALSE(has(notes, "FORWARD_COMPATIBLE"));
    EXPECT_FALSE(has(notes, "nobody"));
}

TEST(ProfileEvaluator, TakesKeyMaterialOnlyAsItsTagPromises) {
    const std::string key = samples::staticKey();
    // Accepted, and written back as the key material alone.
    auto canonical = ProfileEvaluator::canonicalize(kBase + "<tls-crypt>\n# 2048 bit OpenVPN static key\n" +
                                                    key + "</tls-crypt>\n<key>\n" + samples::encryptedKey() +
                                                    "</key>\n<cert>\nsubject=CN = client\n" +
                                                    samples::certificate() + "</cert>\n");
    const std::string text = canonical.text();
    EXPECT_TRUE(has(text, "<tls-crypt>\n" + key + "</tls-crypt>\n")) << text;
    EXPECT_TRUE(has(text, "<key>\n" + samples::encryptedKey() + "</key>\n")) << text;
    EXPECT_FALSE(has(text, "subject=")) << text;
    EXPECT_FALSE(has(text, "# 2048")) << text;

    const struct {
        std::string block;
        std::string why;
    } refused[] = {
        {"<ca>\nnot a certificate\n</ca>", "no key material"},
        {"<ca>\n" + samples::privateKey() + "</ca>", "\"PRIVATE KEY\" block"},
        {"<cert>\n-----BEGIN CERTIFICATE-----\nMIIB\n</cert>", "not closed"},
        {"<tls-auth>\n" + samples::certificate() + "</tls-auth>", "\"CERTIFICATE\" block"},
        {"<tls-auth>\n-----BEGIN OpenVPN Static key V1-----\nnot hex\n-----END OpenVPN Static key V1-----\n"
         "</tls-auth>",
         "not part of its key material"},
        {"<secret>\n</secret>", "no key material"},
        {"<ca>\n-----BEGIN CERTIFICATE-----\nup /bin/sh\n-----END CERTIFICATE-----\n</ca>", "not part"},
        {"<connection>\nremote a 1194 udp\nup /bin/sh\n</connection>", "\"up\" is not allowed"},
        {"<connection>\nremote a 1194\nverb 3\n</connection>", "inside <connection>"},
        {"<connection>\n<ca>\n</ca>\n</connection>", "inside <connection>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.block);
        const std::string why = refusal(kBase + c.block + "\n");
        EXPECT_TRUE(has(why, c.why)) << why;
    }
    // The line named is the one in the server's profile.
    EXPECT_TRUE(has(refusal("client\n<connection>\nremote a\nup /bin/sh\n</connection>\n"), "line 4: "));
    EXPECT_TRUE(has(refusal("# only a comment\n"), "no options"));
}

// What we write, openvpn's rules read back as the very directives we kept.
TEST(ProfileEvaluator, WritesWhatReadsBackTheSame) {
    const std::string awkward[] = {"CN=a b", "a\"b",    "back\\slash", "#hash", ";semi", "'single'",
                                   "<ca>",   "x y\\ z", "--dash",      "!ipv4", "a,b:c", "trailing\\"};
    for (const auto& word : awkward) {
        SCOPED_TRACE(word);
        const std::string line = CanonicalProfile::line("verify-x509-name", {word, "subject"});
        EXPECT_EQ(ProfileEvaluator::splitLine(line),
                  (std::vector<std::string>{"verify-x509-name", word, "subject"}));
        auto profile = ProfileEvaluator::canonicalize(kBase + line);
        EXPECT_EQ(profile.directives.back().arguments, (std::vector<std::string>{word, "subject"}));
        EXPECT_EQ(ProfileEvaluator::canonicalize(profile.text()).text(), profile.text());
    }
}

TEST(ProfileEvaluator, SplitsLinesAsOpenVPNDoes) {
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"  remote host  1194 # note", {"remote", "host", "1194"}},
        {"--verify-x509-name \"CN=a b\" name", {"verify-x509-name", "CN=a b", "name"}},
        {"dhcp-option DOMAIN 'x;y'", {"dhcp-option", "DOMAIN", "x;y"}},
        {"a\\ b c", {"a b", "c"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"ab\"cd\"", {"ab\"cd\""}},
        {"a #b", {"a"}},
        {"a b#c", {"a", "b#c"}},
        {"a \\#b", {"a"}},
        {"'a\\b'", {"a\\b"}},
        {"\"\" x", {"", "x"}},
        {"a\\\n", {"a\n"}},
        {"a \\\"b", {"a", "\"b"}},
        {"a \\b", {}}, // a backslash before anything but \ " or a blank
        {"a \"b", {}}, // no closing quote
        {"a 'b", {}},  // no closing single quote
        {"a b\\", {}}, // a dangling backslash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProfileEvaluator::splitLine(c.line), c.words);
    }
    const std::string withNul("a\0up b", 6);
    EXPECT_EQ(ProfileReader::splitLine(withNul), (Words{"a"}));
    // Sixteen words at most; openvpn does not look at the rest.
    std::string many = "w";
    for (int i = 1; i < 20; ++i)
        many += " w" + std::to_string(i);
    EXPECT_EQ(ProfileReader::splitLine(many)->size(), ProfileReader::kMaxWords);
}

} // namespace
