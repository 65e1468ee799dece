// Our reading of a profile against Debian's openvpn's own. For every profile of a corpus (the
// hostile cases and generated ones), openvpn is run until it has parsed its options and printed
// them ("Current Parameter Settings", --verb 4), and stops there: its auth file is /dev/null, so it
// exits before it would connect anywhere. Then:
// - the options openvpn reads from our canonical profile equal the ones it reads when given the
//   directives we kept one by one on its command line (where nothing can be quoted or hidden);
// - for a profile we accept, openvpn reads the same options from the server's text as from ours
//   (apart from what we drop on purpose), so nothing the server wrote was obeyed unseen;
// - a profile from which openvpn would take a script or plugin is one we refuse;
// - a profile our reader cannot read (a line too long, a block never closed, a line that cannot
//   be split) is one openvpn cannot read either.

#include "tunnel/openvpn/CipherString.h"
#include "tunnel/openvpn/ProfileEvaluator.h"
#include "tunnel/openvpn/ProfileReader.h"

#include "ProfileSamples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

using vorka::tunnel::CanonicalProfile;
using vorka::tunnel::CipherString;
using vorka::tunnel::OpenVPNAdapterError;
using vorka::tunnel::ProfileDirective;
using vorka::tunnel::ProfileEvaluator;
using vorka::tunnel::ProfileReader;
using vorka::tunnel::ProfileReadError;
namespace samples = vorka::tunnel::samples;
namespace fs = std::filesystem;

namespace {

const char* kOpenVPN = "/usr/sbin/openvpn";

std::string run(std::vector<std::string> arguments) {
    // No network at all where we can have it; openvpn stops before it would use one anyway.
    if (::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0)
        arguments.insert(arguments.begin(), {"/usr/bin/unshare", "-n"});
    arguments.insert(arguments.begin(), {"/usr/bin/timeout", "30"});
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        static char* const environment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return output;
}

// What openvpn parsed: its settings dump, or nothing when it refused the options.
struct Reading {
    std::optional<std::vector<std::string>> settings;
    std::string output;
};

// Our own options last: they replace the profile's verb and auth file, and make openvpn stop
// right after the dump.
const std::vector<std::string> kStopAfterParsing{"--verb", "4", "--suppress-timestamps", "--auth-user-pass",
                                                 "/dev/null"};

Reading parse(std::vector<std::string> arguments, const std::map<std::string, std::string>& inlineFiles) {
    arguments.insert(arguments.begin(), kOpenVPN);
    arguments.insert(arguments.end(), kStopAfterParsing.begin(), kStopAfterParsing.end());
    Reading reading;
    reading.output = run(arguments);
    std::vector<std::string> settings;
    bool inDump = false, ended = false;
    std::istringstream lines(reading.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "Current Parameter Settings:") {
            inDump = true;
            continue;
        }
        if (!inDump) continue;
        if (line.rfind("OpenVPN 2.", 0) == 0) {
            ended = true;
            break;
        }
        // Which file it came from, and the fields we drop on purpose.
        if (line.rfind("  config = ", 0) == 0 || line.rfind("  username = ", 0) == 0 ||
            line.rfind("  groupname = ", 0) == 0)
            continue;
        for (const auto& [path, shown] : inlineFiles)
            if (auto at = line.find("'" + path + "'"); at != std::string::npos)
                line.replace(at, path.size() + 2, shown);
        settings.push_back(line);
    }
    if (ended) reading.settings = std::move(settings);
    return reading;
}

// The lines only one side has, for the failure message.
std::string difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::multiset<std::string> left(a.begin(), a.end()), right(b.begin(), b.end());
    std::string out;
    for (const auto& line : a)
        if (auto it = right.find(line); it != right.end())
            right.erase(it);
        else
            out += "< " + line + "\n";
    for (const auto& line : b)
        if (auto it = left.find(line); it != left.end())
            left.erase(it);
        else
            out += "> " + line + "\n";
    return out;
}

void dropField(std::vector<std::string>& settings, const std::string& field) {
    std::erase_if(settings,
                  [&](const std::string& line) { return line.rfind("  " + field + " = ", 0) == 0; });
}

class ProfileDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kOpenVPN, X_OK) != 0) GTEST_SKIP() << kOpenVPN << " is not installed";
    }

    std::string write(const std::string& name, const std::string& text) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    Reading parseProfile(const std::string& text) {
        return parse({"--config", write("profile.ovpn", text)}, {});
    }

    // The kept directives as command-line options, inline blocks as files of their own.
    Reading parseDirectives(const std::vector<ProfileDirective>& directives) {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> inlineFiles;
        for (const auto& directive : directives) {
            arguments.push_back("--" + directive.name);
            if (directive.inlineContent) {
                const auto path =
                    write("inline-" + std::to_string(inlineFiles.size()), *directive.inlineContent);
                inlineFiles[path] = "'[INLINE]'";
                arguments.push_back(path);
            }
            arguments.insert(arguments.end(), directive.arguments.begin(), directive.arguments.end());
        }
        return parse(arguments, inlineFiles);
    }

    static bool takesCode(const std::vector<std::string>& settings) {
        for (const auto& line : settings)
            for (const char* field :
                 {"  up_script = ", "  down_script = ", "  route_script = ", "  tls_verify = ",
                  "  ipchange = ", "  writepid = ", "  route_predown_script = "})
                if (line.rfind(field, 0) == 0 && line.find("'[UNDEF]'") == std::string::npos) return true;
        return false;
    }

    struct Tally {
        int accepted = 0, refused = 0, hostileSeen = 0, argvCompared = 0, rawCompared = 0, unreadable = 0;
    };

    void check(const std::string& profile, Tally& tally) {
        SCOPED_TRACE("profile:\n" + profile.substr(0, 3000));
        std::optional<CanonicalProfile> ours;
        std::string refusal;
        try {
            ours = ProfileEvaluator::canonicalize(profile);
        } catch (const OpenVPNAdapterError& error) {
            refusal = error.what();
        }
        const Reading raw = parseProfile(profile);
        if (raw.settings && takesCode(*raw.settings)) {
            ++tally.hostileSeen;
            EXPECT_FALSE(ours) << "openvpn would run code from this profile, and we accepted it";
        }
        // A NUL byte aside: openvpn's C strings end the line there, and we refuse it outright.
        try {
            (void)ProfileReader::read(profile);
        } catch (const ProfileReadError& error) {
            if (std::string_view(error.what()).find("NUL") == std::string_view::npos) {
                EXPECT_FALSE(raw.settings) << "openvpn reads a profile our reader cannot: " << error.what();
                ++tally.unreadable;
            }
        }
        if (!ours) {
            ++tally.refused;
            return;
        }
        ++tally.accepted;
        const std::string text = ours->text();
        SCOPED_TRACE("ours:\n" + text.substr(0, 3000));
        const Reading canonical = parseProfile(text);
        ASSERT_TRUE(canonical.settings) << "openvpn refused our profile:\n" << canonical.output;
        EXPECT_FALSE(takesCode(*canonical.settings));

        bool hasConnection = false;
        for (const auto& d : ours->directives)
            hasConnection = hasConnection || d.isConnection;
        if (!hasConnection) {
            const Reading listed = parseDirectives(ours->directives);
            ASSERT_TRUE(listed.settings) << listed.output;
            EXPECT_EQ(*canonical.settings, *listed.settings)
                << difference(*canonical.settings, *listed.settings);
            ++tally.argvCompared;
        }
        if (raw.settings) {
            auto server = *raw.settings, ourSettings = *canonical.settings;
            // A verb above 4 also switches on the TLS library's debug output, which a later
            // --verb does not switch off again; lowering it in the profile is what stops that.
            for (const auto& note : ours->notes)
                if (note.find("is lowered to") != std::string::npos) {
                    dropField(server, "ssl_flags");
                    dropField(ourSettings, "ssl_flags");
                }
            EXPECT_EQ(server, ourSettings) << difference(server, ourSettings);
            ++tally.rawCompared;
        }
    }

    vorka::test::TempFolder temp_{"vorka-differential"};
    fs::path dir_ = temp_.path();
};

TEST_F(ProfileDifferential, HostileProfilesAreRefusedWhereOpenVPNWouldObeyTheHiddenLine) {
    const std::string a255(255, 'A');
    // The markers are harmless here: openvpn stops before anything would run.
    const std::pair<std::string, std::string> cases[] = {
        {"</ca> x", "tls-verify /bin/false"},      {"</ca>x", "up /bin/false"},
        {"   </ca> x", "route-up /bin/false"},     {"</ca>\t# closed", "up /bin/false"},
        {a255 + "</ca>", "tls-verify /bin/false"}, {"</ca>" + std::string(250, ' ') + "up /bin/false", ""},
    };
    Tally tally;
    for (const auto& [closing, hidden] : cases)
        check(samples::hidden(closing, hidden), tally);
    // Every one of them really hides a line from a naive reader: openvpn takes it.
    EXPECT_EQ(tally.hostileSeen, 6);
    EXPECT_EQ(tally.refused, 6);
}

TEST_F(ProfileDifferential, WhatOpenVPNWouldNotStartWithIsRefusedForItsReason) {
    for (const auto& c : samples::startRefusals()) {
        SCOPED_TRACE(c.profile);
        std::string ours = "accepted";
        try {
            (void)ProfileEvaluator::canonicalize(c.profile);
        } catch (const OpenVPNAdapterError& error) {
            ours = error.what();
        }
        EXPECT_EQ(ours, "The profile is refused: " + c.reason);
        // Without our options after the profile: they would supply what it lacks.
        const std::string output = run(
            {kOpenVPN, "--config", write("start.ovpn", c.profile), "--verb", "4", "--suppress-timestamps"});
        EXPECT_NE(output.find("Options error: " + c.reason + "\n"), std::string::npos) << output;
    }
}

// openvpn takes each of these and would weaken the tunnel; we refuse them.
TEST_F(ProfileDifferential, WhatWouldLeaveAChannelUnprotectedIsRefused) {
    for (const auto& weak : samples::weakenings()) {
        SCOPED_TRACE(weak.line);
        const std::string profile = samples::base() + weak.line + "\n";
        std::string ours = "accepted";
        try {
            (void)ProfileEvaluator::canonicalize(profile);
        } catch (const OpenVPNAdapterError& error) {
            ours = error.what();
        }
        EXPECT_NE(ours.find(weak.reason), std::string::npos) << ours;
        const Reading raw = parseProfile(profile);
        ASSERT_TRUE(raw.settings) << raw.output;
        EXPECT_NE(std::find(raw.settings->begin(), raw.settings->end(), weak.setting), raw.settings->end())
            << raw.output;
    }
    // Our words for a cipher list are openvpn's own.
    const Reading listed = parseProfile(samples::base() + "data-ciphers AES-256-GCM:none\n");
    EXPECT_NE(listed.output.find("NO encryption and tunnelled data WILL then be transmitted in clear text"),
              std::string::npos)
        << listed.output;
}

// What OpenSSL makes of a cipher string, set as openvpn sets it: security level 1 first (its
// default certificate profile), then the list.
struct OpenSSLList {
    bool taken = false;
    bool anonymous = false;
    bool unencrypted = false;
    int level = 0;
    std::vector<std::string> names; // TLS 1.2 and older

    bool weak() const { return anonymous || unencrypted || level < CipherString::kDefaultSecurityLevel; }
};

OpenSSLList openssl(const std::string& text, int baseLevel = CipherString::kDefaultSecurityLevel) {
    OpenSSLList list;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(context, baseLevel);
    list.taken = SSL_CTX_set_cipher_list(context, text.c_str()) == 1;
    list.level = SSL_CTX_get_security_level(context);
    if (list.taken) {
        STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
        for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
            const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
            if (SSL_CIPHER_get_kx_nid(cipher) == NID_kx_any) continue;
            list.names.emplace_back(SSL_CIPHER_get_name(cipher));
            list.anonymous = list.anonymous || SSL_CIPHER_get_auth_nid(cipher) == NID_auth_null;
            list.unencrypted = list.unencrypted || SSL_CIPHER_get_cipher_nid(cipher) == NID_undef;
        }
    }
    SSL_CTX_free(context);
    return list;
}

std::string verdict(std::string (*read)(const std::string&), const std::string& text) {
    try {
        return "written " + read(text);
    } catch (const std::invalid_argument& why) {
        return why.what();
    }
}

// A verdict on a cipher string holds both ways: OpenSSL finds a NULL or anonymous suite, or a
// lower security level, in every string we refuse for it and in none we write.
TEST_F(ProfileDifferential, CipherStringVerdictsAreOpenSSLs) {
    for (const auto& c : samples::cipherCases()) {
        SCOPED_TRACE(c.text);
        const std::string ours = verdict(CipherString::tls12, c.text);
        const OpenSSLList given = openssl(c.text);
        if (!c.written.empty()) {
            ASSERT_EQ(ours, "written " + c.written);
            const OpenSSLList written = openssl(c.written);
            EXPECT_TRUE(written.taken);
            EXPECT_FALSE(written.weak()) << written.anonymous << written.unencrypted << written.level;
            // Written apart, the commands mean what OpenSSL reads them to mean, but where it skips
            // the rest of an element.
            if (c.text.find("BOGUS") == std::string::npos)
                EXPECT_EQ(written.names, given.names);
            else
                EXPECT_TRUE(given.anonymous);
        } else if (c.reason.find("not a cipher string OpenSSL takes") != std::string::npos) {
            EXPECT_FALSE(given.taken);
        } else {
            // openvpn turns its own suite names into OpenSSL's; its list shows what it would offer
            // at security level 0.
            const bool openvpnNames = c.text.find("-WITH-") != std::string::npos;
            if (openvpnNames) {
                const std::string shown =
                    run({kOpenVPN, "--show-tls", "--tls-cert-profile", "insecure", "--tls-cipher", c.text});
                EXPECT_TRUE(shown.find("-anon-") != std::string::npos ||
                            shown.find("NULL") != std::string::npos)
                    << shown;
            } else {
                EXPECT_TRUE(given.taken);
                EXPECT_TRUE(given.weak());
            }
        }
        EXPECT_NE(ours.find(c.reason), std::string::npos) << ours;
    }
}

// Every suite OpenSSL has, by its name and by openvpn's (the IANA name with '-'), is refused
// alone exactly when it is anonymous or unencrypted, and taken out after DEFAULT. Every group we
// count on to hold no anonymous or no unencrypted suite holds none.
TEST_F(ProfileDifferential, CipherNamesAndGroupsAreJudgedAsOpenSSLDefinesThem) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(context, 0);
    ASSERT_EQ(SSL_CTX_set_cipher_list(context, "ALL:COMPLEMENTOFALL"), 1);
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    int weak = 0;
    std::string openvpnNames;
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
        const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
        if (SSL_CIPHER_get_kx_nid(cipher) == NID_kx_any) continue;
        const bool anonymous = SSL_CIPHER_get_auth_nid(cipher) == NID_auth_null;
        const bool unencrypted = SSL_CIPHER_get_cipher_nid(cipher) == NID_undef;
        std::string iana = SSL_CIPHER_standard_name(cipher);
        std::replace(iana.begin(), iana.end(), '_', '-');
        for (const std::string& name : {std::string(SSL_CIPHER_get_name(cipher)), iana}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(CipherString::mayBeAnonymous(name), anonymous);
            EXPECT_EQ(CipherString::mayBeUnencrypted(name), unencrypted);
            EXPECT_EQ(verdict(CipherString::tls12, name).rfind("written", 0) == 0,
                      !anonymous && !unencrypted);
            EXPECT_EQ(verdict(CipherString::tls12, "DEFAULT:" + name), "written DEFAULT:" + name);
            EXPECT_FALSE(openssl("DEFAULT:" + name).weak());
        }
        if (anonymous || unencrypted) {
            ++weak;
            openvpnNames += (openvpnNames.empty() ? "" : ":") + iana;
        }
    }
    SSL_CTX_free(context);
    EXPECT_GE(weak, 20);
    // openvpn's names for them are the suites OpenSSL has under them.
    const std::string shown =
        run({kOpenVPN, "--show-tls", "--tls-cert-profile", "insecure", "--tls-cipher", openvpnNames});
    std::istringstream lines(shown.substr(shown.find("(--tls-cipher):")));
    int listed = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("TLS-", 0) == 0) {
            ++listed;
            EXPECT_TRUE(CipherString::mayBeAnonymous(line) || CipherString::mayBeUnencrypted(line)) << line;
        }
    EXPECT_GT(listed, 0) << shown;

    const char* groups[] = {"ALL",
                            "HIGH",
                            "MEDIUM",
                            "LOW",
                            "DEFAULT",
                            "AES",
                            "AES128",
                            "AES256",
                            "AESGCM",
                            "AESCCM",
                            "AESCCM8",
                            "CHACHA20",
                            "CAMELLIA",
                            "CAMELLIA128",
                            "CAMELLIA256",
                            "ARIA",
                            "ARIA128",
                            "ARIA256",
                            "ARIAGCM",
                            "3DES",
                            "SEED",
                            "IDEA",
                            "RC4",
                            "CBC",
                            "aRSA",
                            "RSA",
                            "kRSA",
                            "aECDSA",
                            "ECDSA",
                            "aDSS",
                            "DSS",
                            "ECDHE",
                            "EECDH",
                            "DHE",
                            "EDH",
                            "PSK",
                            "aPSK",
                            "kECDHE",
                            "kEECDH",
                            "kDHE",
                            "kEDH",
                            "ADH",
                            "AECDH",
                            "aNULL",
                            "eNULL",
                            "NULL",
                            "COMPLEMENTOFALL",
                            "COMPLEMENTOFDEFAULT",
                            "SHA1",
                            "SHA256",
                            "SHA384",
                            "MD5",
                            "TLSv1.2",
                            "TLSv1.0",
                            "SSLv3",
                            "kPSK",
                            "SRP",
                            "FIPS"};
    for (const char* group : groups) {
        SCOPED_TRACE(group);
        const OpenSSLList list = openssl(group, 0);
        if (!CipherString::mayBeAnonymous(group)) {
            EXPECT_FALSE(list.anonymous);
        }
        if (!CipherString::mayBeUnencrypted(group)) {
            EXPECT_FALSE(list.unencrypted);
        }
    }
    EXPECT_TRUE(openssl("ALL").anonymous);
    EXPECT_TRUE(openssl("ECDHE").unencrypted);
}

// openvpn reads our cipher lines as we wrote them.
TEST_F(ProfileDifferential, CipherLinesReachOpenVPNAsWritten) {
    const Reading reading = parseProfile(
        ProfileEvaluator::canonicalize(samples::base() + "tls-cipher 'ALL!aNULL !eNULL;+RC4'\n"
                                                         "tls-ciphersuites TLS-AES-256-GCM-SHA384\n")
            .text());
    ASSERT_TRUE(reading.settings) << reading.output;
    for (const char* line :
         {"  cipher_list = 'ALL:!aNULL:!eNULL:+RC4'", "  cipher_list_tls13 = 'TLS_AES_256_GCM_SHA384'"})
        EXPECT_NE(std::find(reading.settings->begin(), reading.settings->end(), line),
                  reading.settings->end())
            << line << "\n"
            << reading.output;
    const std::string shown = run({kOpenVPN, "--show-tls", "--tls-ciphersuites", "TLS-AES-256-GCM-SHA384"});
    EXPECT_NE(shown.find("\nTLS_AES_256_GCM_SHA384\n"), std::string::npos) << shown;
}

// Lines to build profiles from: plain ones, awkward ones, and hostile ones.
std::vector<std::string> fragments() {
    const std::string cert = samples::certificate();
    const auto connection = [](size_t size) {
        std::string line = "connect-retry 2";
        line += std::string(size - line.size() - 3, ' ') + "100";
        return "<connection>\nremote 127.0.0.3\n" + line + "\n</connection>";
    };
    std::vector<std::string> f{
        "verb 3",
        "verb 11",
        "  verb 5",
        "cipher AES-256-GCM",
        "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305",
        "auth SHA256",
        "keepalive 10 60",
        "persist-key\npersist-tun",
        "resolv-retry infinite",
        "mute-replay-warnings",
        "redirect-gateway def1 bypass-dhcp",
        "route 10.9.0.0 255.255.0.0",
        "route-ipv6 2001:db8::/32",
        "dhcp-option DNS 10.8.0.1\ndhcp-option DOMAIN example.net",
        "pull-filter ignore \"route 10.\"",
        "verify-x509-name \"CN=vpn server, O=x\" subject",
        "verify-x509-name 'single \"quoted\"' name",
        "verify-x509-name back\\ slash\\\\ name",
        "verify-x509-name \"q\\\"uote #; x\" subject",
        "verify-x509-name a\\\"b",
        "tls-version-min 1.2",
        "explicit-exit-notify 2",
        "--float",
        "\"nobind\"",
        "remote 127.0.0.2 1195 udp",
        "remote-random",
        "connect-retry 2 10",
        "tun-mtu 1400\nmssfix 1360",
        "key-direction 1\n<tls-auth>\n" + samples::staticKey() + "</tls-auth>",
        "<tls-crypt>\n# a comment the tool wrote\n" + samples::staticKey() + "</tls-crypt>",
        "<cert>\nsubject=CN = client\n" + cert + "</cert>\n<key>\n" + samples::privateKey() + "</key>",
        "<connection>\nremote 127.0.0.3 1194 udp\nnobind\n</connection>",
        "user nobody\ngroup nogroup",
        "setenv FOO bar",
        "setenv opt block-outside-dns",
        "setenv opt verb 6",
        "ignore-unknown-option block-outside-dns\nblock-outside-dns",
        "# comment\n; comment\n\n   \t\n",
        "remote 127.0.0.1 1194 # trailing comment",
        "<ca>\n" + cert + "   </ca>",
        "<ca>\n" + cert + "\t</ca>  ",
        "<ca>\r\n" + cert + "</ca>\r",
        // Lines of 253 to 257 bytes with their line feed, outside and inside a block.
        "verify-x509-name " + std::string(253 - 18, 'a'),
        "verify-x509-name " + std::string(254 - 18, 'a'),
        "verify-x509-name " + std::string(255 - 18, 'a'),
        "verify-x509-name " + std::string(256 - 18, 'a'),
        "verify-x509-name " + std::string(257 - 18, 'a'),
        "<ca>\n" + cert + std::string(254, 'A') + "\n</ca>",
        "<ca>\n" + cert + std::string(255, 'A') + "\n</ca>",
        "<ca>\n" + cert + std::string(256, 'A') + "\n</ca>",
        "<ca>\n" + cert + std::string(254, 'A') + "</ca>\n</ca>",
        // The written line grows by the escape of the quote: 254 and 255 characters.
        "verify-x509-name '\"" + std::string(233, 'a') + "'",
        "verify-x509-name '\"" + std::string(234, 'a') + "'",
        // Lines of 254 to 257 bytes inside <connection>, where openvpn cuts the long ones.
        connection(254),
        connection(255),
        connection(256),
        connection(257),
        // Hostile or broken.
        "up /bin/false",
        "Up /bin/false",
        "tls-verify \"/bin/false\"",
        "<CA>\n" + cert + "</CA>",
        "<ca>\n" + cert + "</CA>\nup /bin/false\n</ca>",
        "<ca>\n" + cert + "</ca> x\nup /bin/false\nignore-unknown-option /ca\n</ca>\n# " +
            std::string(253, 'A') + "<//ca>",
        "<ca>\n" + cert + std::string(255, 'A') + "</ca>\nroute-up /bin/false",
        "<key>\n" + samples::privateKey(),
        std::string("verb 3\0 ", 8) + std::string(250, ' ') + "up /bin/false",
        "verify-x509-name \"unclosed",
        "verify-x509-name bad\\escape",
        "setenv opt tls-verify /bin/false",
        "dhcp-option DNS \"10.0.0.1 x\"",
    };
    return f;
}

TEST_F(ProfileDifferential, GeneratedProfilesReadAlike) {
    const auto pool = fragments();
    std::mt19937 random(20261214);
    Tally tally;
    // Each fragment on its own first, then mixtures with line ends and blanks changed.
    std::vector<std::string> corpus;
    for (const auto& fragment : pool)
        corpus.push_back(samples::base() + fragment + "\n");
    for (int i = 0; i < 80; ++i) {
        std::string profile = samples::base();
        const int count = 2 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k)
            profile += pool[random() % pool.size()] + "\n";
        switch (random() % 6) {
        case 0: { // CR LF
            std::string crlf;
            for (char c : profile)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            profile = crlf;
            break;
        }
        case 1: { // leading blanks everywhere
            std::string indented = " ";
            for (char c : profile)
                indented += c == '\n' ? std::string("\n \t") : std::string(1, c);
            profile = indented;
            break;
        }
        case 2:
            profile = "\xEF\xBB\xBF" + profile;
            break;
        case 3: { // a tab before every line, closing tags included
            std::string tabbed = "\t";
            for (char c : profile)
                tabbed += c == '\n' ? std::string("\n\t") : std::string(1, c);
            profile = tabbed;
            break;
        }
        default:
            break;
        }
        corpus.push_back(profile);
    }
    for (const auto& profile : corpus)
        check(profile, tally);
    // The corpus really exercised both sides.
    EXPECT_GT(tally.accepted, 30);
    EXPECT_GT(tally.refused, 30);
    EXPECT_GT(tally.hostileSeen, 5);
    EXPECT_GT(tally.argvCompared, 30);
    EXPECT_GT(tally.rawCompared, 20);
    EXPECT_GT(tally.unreadable, 5);
    std::cout << "accepted " << tally.accepted << ", refused " << tally.refused << ", hostile seen "
              << tally.hostileSeen << ", unreadable " << tally.unreadable
              << ", compared with the command line " << tally.argvCompared << ", with the server's text "
              << tally.rawCompared << "\n";
}

} // namespace
