/*
 * Turns the text of an openvpn client profile into a list of options that holds only what the
 * tables here allow, or throws an error with the line and the reason. canonicalize has
 * ProfileReader split the text into entries and feeds them in order to a Judge, which keeps,
 * rewrites, drops with a note or refuses each. The Judge finds an option's Rule by name and runs
 * its Check, and rewrites key blocks line by line. Once all entries are in, it checks the options
 * against one another. evaluate takes the same path and keeps only whether credentials are asked
 * for.
 */
#include "tunnel/openvpn/ProfileEvaluator.h"

#include "platform/text/Trim.h"
#include "tunnel/openvpn/CipherString.h"
#include "tunnel/openvpn/ProfileReader.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace vorka::tunnel {

namespace {

using Arguments = std::vector<std::string>;
// An argument check: empty when the arguments are fine, else why not.
using Check = std::function<std::string(const Arguments&)>;

// The limit itself is allowed: a profile of exactly 1048576 bytes is read, one byte more is
// refused.
constexpr size_t kMaxProfileSize = 1024 * 1024;

// What one option may look like. Both counts are inclusive and are compared before `check` runs,
// so a check may read its first minArguments arguments without testing the size, but must test it
// for the rest. An option given without arguments never reaches its check.
struct Rule {
    size_t minArguments = 0;
    size_t maxArguments = 0;
    Check check;
    bool connection = false; // allowed inside <connection> too
};

// `line` 0: the profile as a whole.
OpenVPNAdapterError refused(int line, const std::string& why) {
    std::string description =
        "The profile is refused: " + (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + why;
    return OpenVPNAdapterError(description, true, "ERR_PROFILE_OPTION",
                               {{"NSLocalizedDescription", description}});
}

// A name as it may appear in a message: printable, short.
std::string shown(const std::string& word) {
    std::string out;
    for (char c : word.substr(0, 40))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (word.size() > 40 ? "..." : "");
}

bool isPrintable(const std::string& word) {
    // Holds whether char is signed or not: the byte 0xe9 is either negative, so below 0x20, or
    // 233, so above 0x7e. An empty word passes.
    for (char c : word)
        if (c < 0x20 || c >= 0x7f) return false;
    return true;
}

// The default of 19 digits is what keeps std::stoull in isNumber from overflowing: the largest
// such number, 9999999999999999999, is still below 18446744073709551615, the largest 64-bit value.
// Leading zeros count as digits.
bool isDigits(const std::string& s, size_t maxDigits = 19) {
    if (s.empty() || s.size() > maxDigits) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isNumber(const std::string& s, unsigned long long max) {
    // The digit test must come first: std::stoull throws on a word without digits, and would
    // itself take a sign, leading blanks or trailing text. `max` is inclusive.
    return isDigits(s) && std::stoull(s) <= max;
}

// The base of most word tests here: letters, digits and the characters in `extra`, never empty. A
// leading '-' is refused even where `extra` holds one, so that no value can look like an option.
// The ranges are spelled out so that the locale has no say in what a letter is.
bool isCharset(const std::string& s, const char* extra, size_t maxSize = 200) {
    if (s.empty() || s.size() > maxSize || s[0] == '-') return false;
    for (char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view(extra).find(c) == std::string_view::npos) return false;
    }
    return true;
}

// inet_pton takes the full dotted form with four decimal parts only; a shortened form with two
// parts is refused.
bool isIPv4(const std::string& s) {
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isIPv6(const std::string& s) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

bool isAddress(const std::string& s) {
    return isIPv4(s) || isIPv6(s);
}

// The prefix length may be left out. "fd00::/64" is tested as "fd00::" and "64"; "fd00::/129"
// fails on the range and "fd00::/" on the empty number.
bool isIPv6Network(const std::string& s) {
    auto slash = s.find('/');
    if (slash == std::string::npos) return isIPv6(s);
    return isIPv6(s.substr(0, slash)) && isNumber(s.substr(slash + 1), 128);
}

// Tests characters and length, not form. The colon lets IPv6 addresses through, and 253 is the
// longest a DNS name can be when written out.
bool isHost(const std::string& s) {
    return isCharset(s, ".-_:", 253);
}

bool isDomain(const std::string& s) {
    return isCharset(s, ".-_", 253);
}

// Cipher, digest, curve and group names and lists of them.
bool isName(const std::string& s) {
    // The colon lets a whole list through as one word, such as "AES-256-GCM:AES-128-GCM"; a check
    // that cares about single names has to split it.
    return isCharset(s, ".-_:+=/@,");
}

bool isText(const std::string& s) {
    // Blanks and quotes pass here, unlike in isCharset. Whether the finished line fits is tested
    // at the end of canonicalize.
    return !s.empty() && s.size() <= 250 && isPrintable(s);
}

// Hex pairs joined by colons; `bytes` of them where openvpn wants that many.
bool isFingerprint(const std::string& s, size_t bytes) {
    // Each byte is two digits and a colon, but for the last, which has no colon: 20 bytes make 59
    // characters, 32 make 95. In each group of three, index 2 must be the colon.
    if (s.size() != bytes * 3 - 1) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ':' : !hex) return false;
    }
    return true;
}

// openvpn takes SHA-256 fingerprints only for peer-fingerprint.
bool isPeerFingerprint(const std::string& s) {
    return isFingerprint(s, 32);
}

bool isKeyUsage(const std::string& s) {
    // Four hex digits hold a 16-bit value. A "0x" prefix fails on the 'x'.
    return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Turns a test into what a Check returns. `what` is built even when the test passed, so it must be
// valid to build in both cases.
std::string expect(bool ok, const std::string& what) {
    return ok ? std::string() : what;
}

// ---- argument checks ---------------------------------------------------------------------

Check none() {
    return [](const Arguments&) { return std::string(); };
}

// The default is the largest unsigned 32-bit value. The same limit holds for each argument, so an
// option whose arguments differ in kind needs firstThen.
Check numbers(unsigned long long max = 0xFFFFFFFFull) {
    return [max](const Arguments& a) {
        for (const auto& s : a)
            if (!isNumber(s, max)) return std::string("expects numbers");
        return std::string();
    };
}

// Each argument is held against the same set, whatever its position, and case counts. An empty
// list passes, which firstThen relies on when an option has only its first argument.
Check oneOf(std::set<std::string> values) {
    return [values = std::move(values)](const Arguments& a) {
        for (const auto& s : a)
            if (!values.count(s)) return "does not take \"" + shown(s) + "\"";
        return std::string();
    };
}

// `test` is a plain function pointer, so it can carry no values of its own: a test that needs a
// size or a limit gets a named wrapper first, as isPort and isPeerFingerprint do.
Check eachIs(bool (*test)(const std::string&), std::string what) {
    return [test, what = std::move(what)](const Arguments& a) {
        for (const auto& s : a)
            if (!test(s)) return "expects " + what;
        return std::string();
    };
}

bool isPort(const std::string& s) {
    return isNumber(s, 65535);
}

const std::set<std::string> kProtocols{"udp",  "tcp",        "udp4",        "udp6",       "tcp4",
                                       "tcp6", "tcp-client", "tcp4-client", "tcp6-client"};
const std::set<std::string> kRedirectFlags{"local",       "autolocal", "def1",  "bypass-dhcp", "bypass-dns",
                                           "block-local", "ipv4",      "!ipv4", "ipv6"};
const std::set<std::string> kRouteKeywords{"vpn_gateway", "net_gateway", "remote_host"};

// The order is host, port, protocol. The rule demands one argument, so a[0] is there; the later
// ones are read behind a size test. "remote HOST udp" is refused, since the second place is the
// port's.
Check remote() {
    return [](const Arguments& a) {
        if (!isHost(a[0])) return std::string("expects a host name or address");
        if (a.size() > 1 && !isPort(a[1])) return std::string("expects a port number");
        if (a.size() > 2 && !kProtocols.count(a[2])) return std::string("expects a protocol");
        return std::string();
    };
}

Check route() {
    return [](const Arguments& a) {
        if (!(isHost(a[0]) || kRouteKeywords.count(a[0]))) return std::string("expects a network");
        if (a.size() > 1 && !(isIPv4(a[1]) || a[1] == "default")) return std::string("expects a netmask");
        // "default" keeps a place open: "route NETWORK default default 50" sets a metric without
        // naming a netmask or a gateway.
        if (a.size() > 2 && !(isHost(a[2]) || kRouteKeywords.count(a[2]) || a[2] == "default"))
            return std::string("expects a gateway");
        if (a.size() > 3 && !(isNumber(a[3], 0xFFFFFFFF) || a[3] == "default"))
            return std::string("expects a metric");
        return std::string();
    };
}

Check routeIPv6() {
    return [](const Arguments& a) {
        if (!isIPv6Network(a[0])) return std::string("expects an IPv6 network");
        // As in route(), "default" holds the gateway's place so that a metric can follow it.
        if (a.size() > 1 && !(isIPv6(a[1]) || a[1] == "default"))
            return std::string("expects an IPv6 gateway");
        if (a.size() > 2 && !(isNumber(a[2], 0xFFFFFFFF) || a[2] == "default"))
            return std::string("expects a metric");
        return std::string();
    };
}

// DNS and the like take addresses only: these reach our up helper and the resolver.
Check dhcpOption() {
    return [](const Arguments& a) -> std::string {
        static const std::set<std::string> addresses{"DNS", "DNS6", "WINS", "NBDD", "NTP"};
        static const std::set<std::string> domains{"DOMAIN", "DOMAIN-SEARCH", "ADAPTER_DOMAIN_SUFFIX"};
        const std::string& type = a[0];
        if (type == "DISABLE-NBT") return expect(a.size() == 1, "DISABLE-NBT takes no value");
        // DISABLE-NBT is the one type without a value and has returned by now. Past this line a[1]
        // exists, and each test below reads it without a further look at the size.
        if (a.size() != 2) return "\"" + shown(type) + "\" takes one value";
        if (addresses.count(type))
            return expect(type == "DNS6" ? isIPv6(a[1]) : isAddress(a[1]), type + " takes an address only");
        if (domains.count(type)) return expect(isDomain(a[1]), type + " takes a domain name only");
        if (type == "NBT") return expect(isNumber(a[1], 8), "NBT takes a number");
        if (type == "NBS") return expect(isDomain(a[1]), "NBS takes a scope name");
        // Ends the chain for types in none of the lists above: a new type has to be added with a
        // test for its value before a profile may use it.
        return "the type \"" + shown(type) + "\" is not allowed";
    };
}

Check httpProxy() {
    return [](const Arguments& a) {
        // Reads a[1] without a size test because the rule for http-proxy demands at least two
        // arguments.
        if (!isHost(a[0]) || !isPort(a[1])) return std::string("expects a host and a port");
        // The third argument would otherwise be a credentials file.
        if (a.size() > 2 && a[2] != "auto" && a[2] != "auto-nct") return std::string("must not name a file");
        if (a.size() > 3 && a[3] != "none" && a[3] != "basic" && a[3] != "ntlm")
            return std::string("expects an authentication method");
        return std::string();
    };
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes must match before std::equal runs, as it is given no end for `b`. The casts are
    // needed because std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// `separators` is a set of characters, each of which ends a part. Empty parts are kept: "a::b"
// gives "a", "" and "b".
std::vector<std::string> splitAt(const std::string& s, std::string_view separators) {
    std::vector<std::string> parts;
    size_t begin = 0;
    // The "<=" matters for the last part: after "a:" begin is 2, equal to the size, and one more
    // round adds the empty part behind the colon. An empty string gives one empty part.
    while (begin <= s.size()) {
        size_t end = s.find_first_of(separators, begin);
        if (end == std::string::npos) end = s.size();
        parts.push_back(s.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// openvpn takes "none" in any of these lists, or as the fallback, and then sends the tunnelled
// data in clear; its cipher names are looked up without regard to case.
Check dataCiphers() {
    // Handles a single name and a list alike: "AES-256-GCM:None" passes isName as a whole, is
    // split at the colon and is refused for its second part.
    return [](const Arguments& a) -> std::string {
        if (!isName(a[0])) return "expects a name";
        for (const auto& cipher : splitAt(a[0], ":"))
            if (equalsNoCase(cipher, "none"))
                return "names the cipher 'none', which allows negotiation of NO encryption and tunnelled "
                       "data WILL then be transmitted in "
                       "clear text over the network";
        return {};
    };
}

Check digest() {
    return [](const Arguments& a) -> std::string {
        if (!isName(a[0])) return "expects a name";
        if (equalsNoCase(a[0], "none"))
            return "'none': no authentication would be performed on received packets, meaning you CANNOT "
                   "trust that the data received by the remote side have NOT been manipulated";
        return {};
    };
}

// OpenSSL cipher strings; what openvpn is given is the string as CipherString writes it again.
Check cipherString(std::string (*read)(const std::string&)) {
    // `read` runs here only to learn whether it throws; its result is discarded. directive() calls
    // the same reader again once the check has passed and stores the rewritten string, so both
    // places must name the same function for an option.
    return [read](const Arguments& a) -> std::string {
        if (!isText(a[0])) return "expects a cipher string";
        try {
            (void)read(a[0]);
        } catch (const std::invalid_argument& why) {
            return why.what();
        }
        return {};
    };
}

// Judges the first argument by one check and all others by another. For "mssfix 1400 fixed",
// numbers() sees "1400" and oneOf() sees "fixed". With a single argument `rest` gets an empty list
// and has to accept it. At least one argument must be there, which directive() sees to by not
// running checks on none.
Check firstThen(Check first, Check rest) {
    return [first = std::move(first), rest = std::move(rest)](const Arguments& a) {
        if (auto why = first({a[0]}); !why.empty()) return why;
        return rest(Arguments(a.begin() + 1, a.end()));
    };
}

// The options a profile may use; a name that no table in this file holds is refused, so allowing
// another option means adding it here with its counts and its check. The table is built on the
// first call and shared by later ones. The fourth value of a rule opens the option to <connection>
// blocks and is false when left out.
const std::map<std::string, Rule>& rules() {
    static const std::map<std::string, Rule> table = [] {
        std::map<std::string, Rule> t;
        auto flag = [&](const char* name, bool connection = false) { t[name] = {0, 0, none(), connection}; };
        for (const char* name : {"client",
                                 "tls-client",
                                 "pull",
                                 "remote-random",
                                 "remote-random-hostname",
                                 "persist-key",
                                 "persist-tun",
                                 "persist-remote-ip",
                                 "persist-local-ip",
                                 "auth-nocache",
                                 "comp-noadapt",
                                 "mute-replay-warnings",
                                 "ping-timer-rem",
                                 "fast-io",
                                 "route-nopull",
                                 "block-ipv6",
                                 "tun-ipv6",
                                 "push-peer-info",
                                 "allow-recursive-routing",
                                 "disable-dco",
                                 "mtu-test",
                                 "single-session",
                                 "tls-exit",
                                 "http-proxy-retry",
                                 "socks-proxy-retry",
                                 "auth-user-pass"})
            flag(name);
        flag("nobind", true);
        flag("float", true);

        // The bounds count the arguments, not their value: number("keepalive", 2, 2) asks for two
        // numbers, and a minimum of 0 lets the option stand alone, as for explicit-exit-notify.
        auto number = [&](const char* name, size_t min = 1, size_t max = 1, bool connection = false) {
            t[name] = {min, max, numbers(), connection};
        };
        for (const char* name :
             {"connect-retry-max", "tls-timeout", "reneg-bytes", "reneg-pkts", "hand-window", "tran-window",
              "mute", "ping", "ping-restart", "ping-exit", "tun-mtu-max", "sndbuf", "rcvbuf", "route-metric",
              "max-routes", "txqueuelen"})
            number(name);
        for (const char* name : {"port", "rport", "lport"})
            t[name] = {1, 1, eachIs(isPort, "a port number"), true};
        number("connect-retry", 1, 2, true);
        number("connect-timeout", 1, 1, true);
        number("server-poll-timeout", 1, 1, true);
        number("explicit-exit-notify", 0, 1, true);
        number("tun-mtu", 1, 2, true);
        number("tun-mtu-extra", 1, 1, true);
        number("link-mtu", 1, 1, true);
        number("reneg-sec", 1, 2);
        number("keepalive", 2, 2);
        number("inactive", 1, 2);
        number("route-delay", 0, 2);
        number("replay-window", 1, 2);
        // Takes 0 to 11, wider than what is handed on: directive() lowers a level above kMaxVerb
        // and leaves a note, so a high level does not cost the user the whole profile.
        t["verb"] = {1, 1, numbers(11)};
        t["key-direction"] = {1, 1, oneOf({"0", "1"})};
        // "mssfix", "mssfix 1400" and "mssfix 1400 mtu" pass; "mssfix mtu" does not, since the
        // first argument has to be a number.
        t["mssfix"] = {0, 2, firstThen(numbers(), oneOf({"mtu", "fixed"})), true};
        t["fragment"] = {1, 2, firstThen(numbers(), oneOf({"mtu"})), true};

        t["proto"] = {1, 1, oneOf(kProtocols), true};
        t["remote"] = {1, 3, remote(), true};
        t["resolv-retry"] = {1, 1, [](const Arguments& a) {
                                 return expect(a[0] == "infinite" || isNumber(a[0], 0xFFFFFFFF),
                                               "expects seconds or \"infinite\"");
                             }};
        t["bind"] = {0, 1, oneOf({"ipv6only"}), true};
        t["remote-cert-tls"] = {1, 1, oneOf({"server", "client"})};
        t["ns-cert-type"] = {1, 1, oneOf({"server", "client"})};
        t["remote-cert-ku"] = {1, 16, eachIs(isKeyUsage, "key usage values in hex")};
        t["remote-cert-eku"] = {1, 1, eachIs(isText, "a usage")};
        t["verify-x509-name"] = {
            1, 2, firstThen(eachIs(isText, "a name"), oneOf({"subject", "name", "name-prefix"}))};
        t["tls-version-min"] = {1, 2, firstThen(oneOf({"1.0", "1.1", "1.2", "1.3"}), oneOf({"or-highest"}))};
        t["tls-version-max"] = {1, 1, oneOf({"1.0", "1.1", "1.2", "1.3"})};
        for (const char* name : {"tls-groups", "ecdh-curve"})
            t[name] = {1, 1, eachIs(isName, "a name")};
        // Nothing that leaves the data or the control channel without encryption or authentication.
        for (const char* name : {"cipher", "data-ciphers", "data-ciphers-fallback", "ncp-ciphers"})
            t[name] = {1, 1, dataCiphers()};
        t["auth"] = {1, 1, digest()};
        t["tls-cipher"] = {1, 1, cipherString(CipherString::tls12)};
        t["tls-ciphersuites"] = {1, 1, cipherString(CipherString::tls13)};
        // "insecure" is OpenSSL's security level 0, as "@SECLEVEL=0" in tls-cipher.
        t["tls-cert-profile"] = {
            1, 1, [](const Arguments& a) -> std::string {
                if (a[0] == "insecure")
                    return "\"insecure\" lowers OpenSSL's security level to 0, which lets "
                           "NULL and anonymous suites through: the control channel could go "
                           "without encryption or without a checked server";
                // The other values go through the usual set test. "insecure" is caught ahead of it
                // so that the refusal can give the reason instead of a bare "does not take".
                return oneOf({"legacy", "preferred", "suiteb"})(a);
            }};
        t["auth-retry"] = {1, 1, oneOf({"none", "nointeract", "interact"})};
        t["comp-lzo"] = {0, 1, oneOf({"yes", "no", "adaptive"})};
        t["compress"] = {0, 1, oneOf({"lz4", "lz4-v2", "lzo", "stub", "stub-v2", "migrate"})};
        t["allow-compression"] = {1, 1, oneOf({"yes", "no", "asym"})};
        t["topology"] = {1, 1, oneOf({"net30", "p2p", "subnet"})};
        // Nine is the size of kRedirectFlags, so each flag can be given once. Repeats are not
        // looked for, and the option may also stand alone.
        t["redirect-gateway"] = {0, 9, oneOf(kRedirectFlags)};
        t["redirect-private"] = {0, 9, oneOf(kRedirectFlags)};
        t["route"] = {1, 4, route()};
        t["route-ipv6"] = {1, 3, routeIPv6()};
        t["route-gateway"] = {1, 1, [](const Arguments& a) {
                                  return expect(a[0] == "dhcp" || isIPv4(a[0]),
                                                "expects an address or \"dhcp\"");
                              }};
        t["route-ipv6-gateway"] = {1, 1, eachIs(isIPv6, "an IPv6 address")};
        t["pull-filter"] = {2, 2, firstThen(oneOf({"accept", "ignore", "reject"}), eachIs(isText, "a text"))};
        t["dhcp-option"] = {1, 2, dhcpOption()};
        t["ifconfig"] = {2, 2, eachIs(isIPv4, "IPv4 addresses")};
        // The two arguments differ: our own address may carry a prefix length, the peer's may not.
        t["ifconfig-ipv6"] = {
            2, 2, firstThen(eachIs(isIPv6Network, "an IPv6 network"), eachIs(isIPv6, "an IPv6 address"))};
        t["verify-hash"] = {1, 2, [](const Arguments& a) {
                                if (a.size() > 1 && a[1] != "SHA1" && a[1] != "SHA256")
                                    return "does not take \"" + shown(a[1]) + "\"";
                                // Without a second argument the hash counts as SHA1, so 20 bytes
                                // are expected. A 32-byte fingerprint is taken only when "SHA256"
                                // is written behind it.
                                const bool sha256 = a.size() > 1 && a[1] == "SHA256";
                                return expect(isFingerprint(a[0], sha256 ? 32 : 20),
                                              sha256 ? "expects a SHA256 fingerprint"
                                                     : "expects a SHA1 fingerprint");
                            }};
        t["peer-fingerprint"] = {1, 1, [](const Arguments& a) {
                                     std::string_view rest = a[0];
                                     // Walks a list joined by semicolons within one argument. On
                                     // the last part `end` is npos, and substr then takes all that
                                     // is left. An empty part, as behind a trailing semicolon, is
                                     // no fingerprint and refuses the line. The inline block form
                                     // takes another way, through canonicalBlock, with one
                                     // fingerprint to a line.
                                     while (true) {
                                         auto end = rest.find(';');
                                         if (!isPeerFingerprint(std::string(rest.substr(0, end))))
                                             return std::string("expects SHA256 fingerprints");
                                         if (end == std::string_view::npos) return std::string();
                                         rest.remove_prefix(end + 1);
                                     }
                                 }};
        t["mtu-disc"] = {1, 1, oneOf({"no", "maybe", "yes"})};
        t["static-challenge"] = {2, 2, firstThen(eachIs(isText, "a text"), oneOf({"0", "1"}))};
        t["auth-token-user"] = {1, 1, eachIs(isName, "a user name")};
        // The adapter sets its own device after the profile; anything but a plain tun is refused.
        t["dev"] = {1, 1,
                    [](const Arguments& a) { return expect(a[0] == "tun", "only \"dev tun\" is allowed"); }};
        t["dev-type"] = {1, 1, [](const Arguments& a) {
                             return expect(a[0] == "tun", "only \"dev-type tun\" is allowed");
                         }};
        t["http-proxy"] = {2, 4, httpProxy(), true};
        // The maximum of two arguments leaves out openvpn's third one, which would name a
        // credentials file.
        t["socks-proxy"] = {1, 2, firstThen(eachIs(isHost, "a host"), eachIs(isPort, "a port number")), true};
        return t;
    }();
    return table;
}

// Options that otherwise name a file: only their inline blocks are taken.
const std::set<std::string>& keyOptions() {
    // These names appear in inlineBlocks() too, so a block of the same name is taken while a line
    // with a path is refused. peer-fingerprint is missing here on purpose of the rules: its line
    // form carries the value itself and is judged by rules().
    static const std::set<std::string> options{"ca",         "cert",        "key",    "extra-certs",
                                               "tls-auth",   "tls-crypt",   "pkcs12", "secret",
                                               "crl-verify", "tls-crypt-v2"};
    return options;
}

// Lines real client profiles carry that mean nothing for us; dropped with a note.
const std::map<std::string, std::pair<Rule, const char*>>& droppedOptions() {
    // Each entry pairs a rule with the reason that ends the note. Only the argument counts of the
    // rule are used, as a dropped value reaches no one.
    static const std::map<std::string, std::pair<Rule, const char*>> options{
        {"user", {{1, 1, none()}, "the system chooses the user openvpn becomes"}},
        {"group", {{1, 1, none()}, "the system chooses the user openvpn becomes"}},
        {"register-dns", {{0, 0, none()}, "it is for Windows"}},
        {"block-outside-dns", {{0, 0, none()}, "it is for Windows"}},
        {"route-method", {{1, 1, none()}, "it is for Windows"}},
    };
    return options;
}

// ---- inline blocks -------------------------------------------------------------------------

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s, ProfileReader::kBlanks));
}

std::vector<std::string> contentLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string_view rest = content;
    // A line end at the very end adds no empty line: "a\n" gives just "a". That differs from
    // splitAt, which would give an empty part behind it.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        lines.push_back(trimmed(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return lines;
}

bool isBase64(const std::string& s) {
    // Looks at characters and length only and decodes nothing, so a damaged key passes here. '-'
    // is not in the set, which keeps armour lines from counting as body.
    return isCharset(s, "+/=", 1024);
}

bool isHexLine(const std::string& s) {
    return !s.empty() && s.size() <= 1024 &&
           s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool isPemHeader(const std::string& s) {
    // Matches the headers of older encrypted keys: "Proc-Type: 4,ENCRYPTED" splits into
    // "Proc-Type" and "4,ENCRYPTED". The value may hold no blank, so ordinary sentences with a
    // colon fail.
    auto colon = s.find(": ");
    if (colon == std::string::npos || colon == 0) return false;
    return isCharset(s.substr(0, colon), "-", 64) && isCharset(s.substr(colon + 2), ",-", 200);
}

// Armoured blocks ("-----BEGIN <label>-----") whose labels the tag allows. Text between the blocks
// (the "Bag Attributes" and "subject=" lines tools print) is left out.
std::string armoured(const std::string& tag, const std::string& content, const std::set<std::string>& labels,
                     bool (*isBodyLine)(const std::string&), bool& leftOut) {
    std::string out;
    int blocks = 0;
    // Holds the state of the walk: empty between blocks, set to the open block's label inside one.
    std::optional<std::string> label;
    std::vector<std::string> headers, body;
    for (const auto& line : contentLines(content)) {
        if (!label) {
            // The opening is 11 characters and the closing dashes 5, so a line longer than 16 has
            // a label. "-----BEGIN CERTIFICATE-----" has 27 characters, and the label is the 27 -
            // 16 = 11 characters from index 11 on.
            if (line.rfind("-----BEGIN ", 0) == 0 && line.size() > 16 &&
                line.compare(line.size() - 5, 5, "-----") == 0) {
                label = line.substr(11, line.size() - 16);
                if (!labels.count(*label))
                    throw std::invalid_argument("<" + tag + "> holds a \"" + shown(*label) + "\" block");
                headers.clear();
                body.clear();
            } else if (!line.empty()) {
                // Only ever set here, never cleared, so the caller must start with false.
                leftOut = true;
            }
            continue;
        }
        // The label has to be the one that opened the block. A closing line with another label
        // fits neither a header nor a body line and ends in the refusal below.
        if (line == "-----END " + *label + "-----") {
            // Headers do not count as content: a block with headers alone is refused too.
            if (body.empty()) throw std::invalid_argument("a block in <" + tag + "> is empty");
            out += "-----BEGIN " + *label + "-----\n";
            for (const auto& h : headers)
                out += h + "\n";
            // Blank lines of the input are skipped on the way in, so the one PEM wants between
            // headers and body is written anew.
            if (!headers.empty()) out += "\n";
            for (const auto& b : body)
                out += b + "\n";
            out += line + "\n";
            // Back to the state between blocks, so one tag may hold several, such as a chain of
            // certificates; they are written out in their order.
            label.reset();
            ++blocks;
        } else if (line.empty()) {
            continue;
        } else if (body.empty() && isPemHeader(line)) {
            // A header is taken only ahead of the first body line; one that comes later has to
            // pass as body and is refused.
            headers.push_back(line);
        } else if (isBodyLine(line)) {
            body.push_back(line);
        } else {
            throw std::invalid_argument("<" + tag + "> holds a line that is not part of its key material");
        }
    }
    // The content ran out inside a block. Without this test its lines would vanish without a word,
    // as a block is written only at its closing line.
    if (label) throw std::invalid_argument("a block in <" + tag + "> is not closed");
    if (blocks == 0) throw std::invalid_argument("<" + tag + "> holds no key material");
    return out;
}

// For blocks without armour lines. No text is left out here: each line that is not blank has to
// pass, so there is nothing to report back through a flag as armoured does.
std::string plainLines(const std::string& tag, const std::string& content,
                       bool (*isLine)(const std::string&)) {
    std::string out;
    for (const auto& line : contentLines(content)) {
        if (line.empty()) continue;
        if (!isLine(line))
            throw std::invalid_argument("<" + tag + "> holds a line that is not what it should");
        out += line + "\n";
    }
    if (out.empty()) throw std::invalid_argument("<" + tag + "> is empty");
    return out;
}

// The canonical text of a key block, or why it is refused.
std::string canonicalBlock(const std::string& tag, const std::string& content, bool& leftOut) {
    static const std::set<std::string> certificates{"CERTIFICATE"};
    static const std::set<std::string> authorities{"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CRL"};
    // "EC PARAMETERS" is allowed because openssl writes such a block ahead of an EC key.
    static const std::set<std::string> keys{"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY",
                                            "ENCRYPTED PRIVATE KEY", "EC PARAMETERS"};
    static const std::set<std::string> staticKey{"OpenVPN Static key V1"};
    static const std::set<std::string> cryptV2{"OpenVPN tls-crypt-v2 client key"};
    if (tag == "ca") return armoured(tag, content, authorities, isBase64, leftOut);
    if (tag == "cert" || tag == "extra-certs") return armoured(tag, content, certificates, isBase64, leftOut);
    if (tag == "key") return armoured(tag, content, keys, isBase64, leftOut);
    if (tag == "crl-verify") return armoured(tag, content, {"X509 CRL"}, isBase64, leftOut);
    if (tag == "tls-auth" || tag == "tls-crypt" || tag == "secret")
        return armoured(tag, content, staticKey, isHexLine, leftOut);
    if (tag == "tls-crypt-v2") return armoured(tag, content, cryptV2, isBase64, leftOut);
    if (tag == "pkcs12") return plainLines(tag, content, isBase64);
    if (tag == "peer-fingerprint") return plainLines(tag, content, isPeerFingerprint);
    // Reached when a name is added to inlineBlocks() without a rule here. block() catches
    // std::invalid_argument only, so this passes through it as a programming error and is not
    // reported as the profile's.
    throw std::logic_error("no content rule for <" + tag + ">");
}

const std::set<std::string>& inlineBlocks() {
    static const std::set<std::string> blocks{
        "ca",           "cert",   "key",    "extra-certs", "tls-auth",        "tls-crypt",
        "tls-crypt-v2", "pkcs12", "secret", "crl-verify",  "peer-fingerprint"};
    return blocks;
}

// ---- judging -------------------------------------------------------------------------------

class Judge {
public:
    // The result, filled as entries come in: directives in the profile's order, notes on what was
    // changed or dropped, and whether credentials are asked. It is complete only once finish() has
    // returned without a throw.
    CanonicalProfile profile;

    void entry(const ProfileEntry& entry) {
        if (entry.inlineContent) {
            block(entry);
            // Entered after block() returned, so a refused block is never counted as present.
            seen_.insert(entry.words[0]);
            return;
        }
        if (auto kept = directive(entry.line, entry.words, false)) {
            // The kept name is used, not the first word of the line: "setenv opt pull" is kept as
            // "pull", and finish() has to find it under that name. It must be read before the move
            // on the next line.
            seen_.insert(kept->name);
            profile.directives.push_back(std::move(*kept));
        }
    }

    // What openvpn checks once it has read every option, in its order and with its words, so
    // that a profile it would not start with is refused here with its reason.
    void finish() const {
        const auto has = [&](const char* name) { return seen_.count(name) > 0; };
        const auto refuse = [](const std::string& why) { throw refused(0, why); };
        if (!has("client") && !has("tls-client")) {
            // Key material without TLS gets openvpn's own wording, for the first of these tags
            // that is present. A profile with none of them falls through to the general refusal
            // below, so no way leads out of this branch without a throw.
            for (const auto& [tag, field] : {std::pair{"ca", "ca_file"},
                                             {"cert", "cert_file"},
                                             {"key", "priv_key_file"},
                                             {"extra-certs", "extra_certs_file"},
                                             {"pkcs12", "pkcs12_file"}})
                if (has(tag))
                    refuse(std::string("Parameter ") + field +
                           " can only be specified in TLS-mode, i.e. where --tls-server or --tls-client is "
                           "also specified.");
            // openvpn would start such a profile, with a static key or with no encryption at all,
            // and check no server certificate: a server must not be able to ask for that.
            refuse("the profile does not use TLS (neither --client nor --tls-client): its traffic would not "
                   "be protected by a checked server certificate");
        }
        // A PKCS#12 file can hold the certificate, its key and the authorities at once, so
        // separate cert and key blocks would clash with it, and the tests for ca and for a login
        // method below are skipped.
        if (has("pkcs12")) {
            if (has("cert")) refuse("Parameter --cert cannot be used when --pkcs12 is also specified.");
            if (has("key")) refuse("Parameter --key cannot be used when --pkcs12 is also specified.");
            return;
        }
        if (!has("ca") && !has("peer-fingerprint"))
            refuse(
                "You must define CA file (--ca) or CA path (--capath) and/or peer fingerprint verification "
                "(--peer-fingerprint)");
        if (has("client") || has("pull")) {
            // A sum of 0 means neither, 1 only one of the pair, 2 both. With 0 the login by user
            // and password has to stand in; with 1 the profile is refused even when it asks for
            // credentials.
            const int sum = int(has("cert")) + int(has("key"));
            if (sum == 0 && !profile.asksCredentials)
                refuse(
                    "No client-side authentication method is specified.  You must use either --cert/--key, "
                    "--pkcs12, or --auth-user-pass");
            if (sum == 1) refuse("If you use one of --cert or --key, you must use them both");
        } else {
            // Reached with tls-client alone. Here credentials do not stand in for a certificate:
            // both cert and key are demanded.
            if (!has("cert")) refuse("You must define certificate file (--cert) or PKCS#12 file (--pkcs12)");
            if (!has("key")) refuse("You must define private key file (--key) or PKCS#12 file (--pkcs12)");
        }
    }

private:
    // Options inside <connection> are not entered. finish() loses nothing by that, since none of
    // the names it asks for is allowed there.
    std::set<std::string> seen_; // the options and inline blocks kept

    void note(int line, const std::string& name, const std::string& why) {
        profile.notes.push_back("The profile's line " + std::to_string(line) + ": \"" + shown(name) +
                                "\" is dropped: " + why);
    }

    void block(const ProfileEntry& entry) {
        const std::string& tag = entry.words[0];
        if (!trimmed(entry.closingRest).empty())
            throw refused(entry.closingLine, "text follows the closing tag of <" + shown(tag) + ">");
        if (tag == "connection") {
            ProfileDirective connection;
            connection.line = entry.line;
            connection.name = tag;
            connection.isConnection = true;
            try {
                for (const auto& inner : ProfileReader::readConnection(*entry.inlineContent, entry.line + 1))
                    if (auto kept = directive(inner.line, inner.words, true))
                        connection.connection.push_back(std::move(*kept));
            } catch (const ProfileReadError& error) {
                throw refused(error.line(), error.what());
            }
            profile.directives.push_back(std::move(connection));
            return;
        }
        // Covers <auth-user-pass> as well: credentials written into the profile are refused, as
        // the block is not in the list.
        if (!inlineBlocks().count(tag))
            throw refused(entry.line, "the inline block <" + shown(tag) + "> is not allowed");
        ProfileDirective kept;
        kept.line = entry.line;
        kept.name = tag;
        try {
            bool leftOut = false;
            kept.inlineContent = canonicalBlock(tag, *entry.inlineContent, leftOut);
            // One note for a block, however many lines were left out of it.
            if (leftOut)
                profile.notes.push_back("The profile's line " + std::to_string(entry.line) +
                                        ": text around the key material of <" + tag + "> is left out");
        } catch (const std::invalid_argument& why) {
            // The functions that read the block know no line numbers, so the refusal names the
            // line of the opening tag, not of the line at fault.
            throw refused(entry.line, why.what());
        }
        profile.directives.push_back(std::move(kept));
    }

    // Whether a bare name would be taken (kept or dropped); for ignore-unknown-option.
    bool acceptable(const std::string& name) {
        return rules().count(name) || droppedOptions().count(name) || name == "setenv" ||
               name == "ignore-unknown-option";
    }

    // Decides on one option line. A directive is to be kept, nullopt means it was dropped with a
    // note, and a throw refuses the whole profile. Names with a treatment of their own come first,
    // then the dropped options and the key options, and last the table. So a dropped option inside
    // <connection> is dropped there too, since the test for <connection> comes later.
    std::optional<ProfileDirective> directive(int line, const Arguments& words, bool inConnection) {
        const std::string& name = words[0];
        Arguments arguments(words.begin() + 1, words.end());
        // The name is among the words tested. This has to stay ahead of the rest, as the words are
        // later written into the profile we hand on.
        for (const auto& word : words)
            if (!isPrintable(word))
                throw refused(line,
                              "the \"" + shown(name) + "\" line holds a control or non-ASCII character");

        if (name == "setenv") {
            if (arguments.empty()) throw refused(line, "\"setenv\" takes a name");
            // "setenv opt X": openvpn obeys X if it knows it, so X is judged as any line is.
            if (arguments[0] == "opt") {
                if (arguments.size() < 2) throw refused(line, "\"setenv opt\" takes an option");
                // Takes "setenv opt" off and starts over with the rest, with all tests and the
                // <connection> limit still in force. Each round removes two words, so a line that
                // nests the form comes to an end.
                return directive(line, Arguments(arguments.begin() + 1, arguments.end()), inConnection);
            }
            if (arguments.size() > 2) throw refused(line, "\"setenv\" takes a name and a value");
            // The environment only matters to scripts and plugins, which never come from a
            // profile, and our up helper must not inherit it.
            note(line, name, "the environment is not the profile's to set");
            return std::nullopt;
        }
        if (name == "ignore-unknown-option") {
            if (arguments.empty()) throw refused(line, "\"ignore-unknown-option\" takes option names");
            for (const auto& listed : arguments)
                if (!acceptable(listed))
                    throw refused(line, "\"ignore-unknown-option\" names \"" + shown(listed) +
                                            "\", which is not allowed");
            note(line, name, "the profile we hand on has no unknown options");
            return std::nullopt;
        }
        if (auto dropped = droppedOptions().find(name); dropped != droppedOptions().end()) {
            const Rule& rule = dropped->second.first;
            // The counts are compared even though the line goes away: a malformed line is refused,
            // not silently dropped.
            if (arguments.size() < rule.minArguments || arguments.size() > rule.maxArguments)
                throw refused(line, "\"" + name + "\" has the wrong number of arguments");
            note(line, name, dropped->second.second);
            return std::nullopt;
        }
        if (keyOptions().count(name)) {
            if (arguments.empty()) throw refused(line, "\"" + name + "\" needs its inline block");
            // The older way of writing a block: this line announces it and the block follows as an
            // entry of its own. As nullopt is returned, the line is not entered in seen_ and
            // cannot stand for the block in finish().
            if (arguments[0] == "[inline]") {
                note(line, name, "its key material comes from the inline block");
                return std::nullopt;
            }
            throw refused(line, "\"" + name + "\" must be an inline block, not a file");
        }
        auto rule = rules().find(name);
        if (rule == rules().end()) throw refused(line, "the option \"" + shown(name) + "\" is not allowed");
        if (inConnection && !rule->second.connection)
            throw refused(line, "the option \"" + name + "\" is not allowed inside <connection>");
        // Has to come before the count test: the rule's maximum of 0 would refuse the line as
        // well, but only with "the wrong number of arguments".
        if (name == "auth-user-pass" && !arguments.empty())
            throw refused(line, "\"auth-user-pass\" must not name a file");
        if (arguments.size() < rule->second.minArguments || arguments.size() > rule->second.maxArguments)
            throw refused(line, "\"" + name + "\" has the wrong number of arguments");
        // Checks read a[0] without asking, so they run only when there is one. A bare option has
        // already passed the minimum of its rule by now.
        if (!arguments.empty())
            if (auto why = rule->second.check(arguments); !why.empty())
                throw refused(line, "\"" + name + "\" " + why);

        if (name == "auth-user-pass") profile.asksCredentials = true;
        // From here on the argument is the string as CipherString writes it, not as the profile
        // had it. The rule's check ran the same reader before, so a string it rejects was refused
        // there with a line number.
        if (name == "tls-cipher") arguments[0] = CipherString::tls12(arguments[0]);
        if (name == "tls-ciphersuites") arguments[0] = CipherString::tls13(arguments[0]);
        // std::stoi can neither throw nor overflow here, since the rule has let through only
        // numbers up to 11.
        if (name == "verb" && std::stoi(arguments[0]) > ProfileEvaluator::kMaxVerb) {
            // Higher levels log key material.
            profile.notes.push_back("The profile's line " + std::to_string(line) + ": \"verb " +
                                    arguments[0] + "\" is lowered to " +
                                    std::to_string(ProfileEvaluator::kMaxVerb));
            arguments = {std::to_string(ProfileEvaluator::kMaxVerb)};
        }
        ProfileDirective kept;
        kept.line = line;
        kept.name = name;
        kept.arguments = std::move(arguments);
        return kept;
    }
};

} // namespace

// The one way from text to options. The first problem found ends it with a throw, so a caller gets
// either a complete result or none.
CanonicalProfile ProfileEvaluator::canonicalize(const std::string& profile) {
    if (profile.size() > kMaxProfileSize) throw refused(0, "the profile is larger than 1 MiB");
    std::vector<ProfileEntry> entries;
    try {
        entries = ProfileReader::read(profile);
    } catch (const ProfileReadError& error) {
        // Gives the reader's error the same form as the refusals made here, with its line number.
        throw refused(error.line(), error.what());
    }
    Judge judge;
    for (const auto& entry : entries)
        judge.entry(entry);
    // Also met by a profile whose lines were all dropped. It comes before finish(), whose
    // complaint about missing TLS would hide the plainer reason.
    if (judge.profile.directives.empty()) throw refused(0, "the profile holds no options");
    judge.finish();
    // Every line we write must fit what openvpn reads.
    auto fits = [](const ProfileDirective& directive) {
        // The line is built only to see whether it is too long. This has to wait until the
        // arguments have their final form, as rewritten cipher strings can differ in length from
        // the profile's.
        try {
            (void)CanonicalProfile::line(directive.name, directive.arguments);
        } catch (const std::length_error& error) {
            throw refused(directive.line, error.what());
        }
    };
    for (const auto& directive : judge.profile.directives) {
        // A <connection> is tested by its name and then by each option in it. For a key block only
        // the name is measured, as its text is kept apart from the arguments.
        fits(directive);
        for (const auto& inner : directive.connection)
            fits(inner);
    }
    // The move is needed: a member of a local object is not moved on return by itself, and the key
    // text would be copied.
    return std::move(judge.profile);
}

OpenVPNConfigurationEvaluation ProfileEvaluator::evaluate(const std::string& profile) {
    OpenVPNConfigurationEvaluation evaluation;
    // Runs the full judgement, so it throws for each profile that canonicalize refuses. The notes
    // and directives are discarded.
    evaluation.autologin = !canonicalize(profile).asksCredentials;
    return evaluation;
}

std::vector<std::string> ProfileEvaluator::splitLine(const std::string& line) {
    auto words = ProfileReader::splitLine(line);
    // A line the reader cannot split gives the same empty list as a line without words; a caller
    // cannot tell them apart.
    if (!words) return {};
    // Takes the dashes of the command-line form off: "--verb 3" gives "verb" and "3". A bare "--"
    // has only two characters and stays as it is.
    if (!words->empty() && words->front().size() >= 3 && words->front().compare(0, 2, "--") == 0)
        words->front().erase(0, 2);
    return *words;
}

} // namespace vorka::tunnel
