#include "tunnel/openvpn/ProfileEvaluator.h"

#include <set>
#include <sstream>

namespace vorka::tunnel {

namespace {

// Options whose arguments are plain values. Everything else is refused.
const std::set<std::string>& plainOptions() {
    static const std::set<std::string> options{"client",
                                               "tls-client",
                                               "pull",
                                               "nobind",
                                               "float",
                                               "proto",
                                               "remote",
                                               "remote-random",
                                               "remote-random-hostname",
                                               "resolv-retry",
                                               "port",
                                               "rport",
                                               "lport",
                                               "bind",
                                               "connect-retry",
                                               "connect-retry-max",
                                               "connect-timeout",
                                               "server-poll-timeout",
                                               "persist-key",
                                               "persist-tun",
                                               "persist-remote-ip",
                                               "persist-local-ip",
                                               "key-direction",
                                               "remote-cert-tls",
                                               "remote-cert-ku",
                                               "remote-cert-eku",
                                               "verify-x509-name",
                                               "ns-cert-type",
                                               "tls-version-min",
                                               "tls-version-max",
                                               "tls-cipher",
                                               "tls-ciphersuites",
                                               "tls-groups",
                                               "tls-cert-profile",
                                               "tls-timeout",
                                               "reneg-sec",
                                               "reneg-bytes",
                                               "reneg-pkts",
                                               "hand-window",
                                               "tran-window",
                                               "cipher",
                                               "data-ciphers",
                                               "data-ciphers-fallback",
                                               "ncp-ciphers",
                                               "ncp-disable",
                                               "auth",
                                               "auth-nocache",
                                               "auth-retry",
                                               "comp-lzo",
                                               "compress",
                                               "allow-compression",
                                               "comp-noadapt",
                                               "verb",
                                               "mute",
                                               "mute-replay-warnings",
                                               "keepalive",
                                               "ping",
                                               "ping-restart",
                                               "ping-exit",
                                               "ping-timer-rem",
                                               "inactive",
                                               "explicit-exit-notify",
                                               "tun-mtu",
                                               "tun-mtu-extra",
                                               "tun-mtu-max",
                                               "link-mtu",
                                               "mssfix",
                                               "fragment",
                                               "sndbuf",
                                               "rcvbuf",
                                               "fast-io",
                                               "topology",
                                               "redirect-gateway",
                                               "redirect-private",
                                               "route",
                                               "route-ipv6",
                                               "route-metric",
                                               "route-delay",
                                               "route-gateway",
                                               "route-ipv6-gateway",
                                               "route-nopull",
                                               "pull-filter",
                                               "dhcp-option",
                                               "block-outside-dns",
                                               "block-ipv6",
                                               "ifconfig",
                                               "ifconfig-ipv6",
                                               "tun-ipv6",
                                               "push-peer-info",
                                               "key-method",
                                               "ecdh-curve",
                                               "verify-hash",
                                               "peer-fingerprint",
                                               "allow-recursive-routing",
                                               "disable-dco",
                                               "replay-window",
                                               "mtu-disc",
                                               "mtu-test",
                                               "static-challenge",
                                               "auth-token-user",
                                               "max-routes",
                                               "opt-verify",
                                               "single-session",
                                               "tls-exit",
                                               "http-proxy-retry",
                                               "socks-proxy-retry",
                                               "connect-freq",
                                               "txqueuelen",
                                               "server-poll-timeout",
                                               "ca",
                                               "cert",
                                               "key",
                                               "extra-certs",
                                               "tls-auth",
                                               "tls-crypt",
                                               "tls-crypt-v2",
                                               "pkcs12",
                                               "secret",
                                               "crl-verify",
                                               "dev",
                                               "dev-type",
                                               "auth-user-pass",
                                               "http-proxy",
                                               "socks-proxy"};
    return options;
}

// Options that name a file unless given as "[inline]" (or as a block).
const std::set<std::string>& keyFileOptions() {
    static const std::set<std::string> options{
        "ca",           "cert",   "key",    "extra-certs", "tls-auth",        "tls-crypt",
        "tls-crypt-v2", "pkcs12", "secret", "crl-verify",  "peer-fingerprint"};
    return options;
}

// Inline blocks openvpn reads as key material; a <connection> block holds options checked
// like the rest.
const std::set<std::string>& inlineBlocks() {
    static const std::set<std::string> blocks{
        "ca",           "cert",   "key",    "extra-certs", "tls-auth",         "tls-crypt",
        "tls-crypt-v2", "pkcs12", "secret", "crl-verify",  "peer-fingerprint", "connection"};
    return blocks;
}

OpenVPNAdapterError refused(int line, const std::string& why) {
    std::string description = "The profile is refused: line " + std::to_string(line) + ": " + why;
    return OpenVPNAdapterError(description, true, "ERR_PROFILE_OPTION",
                               {{"NSLocalizedDescription", description}});
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\f\v");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\f\v");
    return text.substr(begin, end - begin + 1);
}

} // namespace

std::vector<std::string> ProfileEvaluator::splitLine(const std::string& line) {
    std::vector<std::string> words;
    std::string current;
    bool inWord = false, inQuotes = false, inSingle = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && !inSingle && i + 1 < line.size()) {
            current += line[++i];
            inWord = true;
        } else if (c == '"' && !inSingle) {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (c == '\'' && !inQuotes) {
            inSingle = !inSingle;
            inWord = true;
        } else if (!inQuotes && !inSingle && (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')) {
            if (inWord) words.push_back(current);
            current.clear();
            inWord = false;
        } else if (!inQuotes && !inSingle && !inWord && (c == '#' || c == ';')) {
            break;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(current);
    if (!words.empty() && words[0].rfind("--", 0) == 0) words[0].erase(0, 2);
    return words;
}

OpenVPNConfigurationEvaluation ProfileEvaluator::evaluate(const std::string& profile) {
    if (profile.find('\0') != std::string::npos) throw refused(0, "the profile holds a NUL byte");
    std::istringstream input(profile);
    std::string raw;
    int number = 0;
    std::string openBlock; // inline key block being skipped
    int openedAt = 0;
    bool inConnection = false;
    bool asksCredentials = false;
    bool anyOption = false;

    while (std::getline(input, raw)) {
        ++number;
        std::string line = trim(raw);
        if (!openBlock.empty()) {
            if (line == "</" + openBlock + ">") openBlock.clear();
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '<') {
            if (line.size() < 3 || line.back() != '>')
                throw refused(number, "malformed tag \"" + line + "\"");
            std::string tag = line.substr(1, line.size() - 2);
            if (tag == "/connection") {
                if (!inConnection) throw refused(number, "\"</connection>\" without \"<connection>\"");
                inConnection = false;
                continue;
            }
            if (!inlineBlocks().count(tag))
                throw refused(number, "the inline block <" + tag + "> is not allowed");
            if (tag == "connection") {
                if (inConnection) throw refused(number, "nested <connection> blocks");
                inConnection = true;
                continue;
            }
            openBlock = tag;
            openedAt = number;
            continue;
        }
        auto words = splitLine(line);
        if (words.empty()) continue;
        const std::string& name = words[0];
        const size_t arguments = words.size() - 1;
        if (!plainOptions().count(name)) throw refused(number, "the option \"" + name + "\" is not allowed");
        anyOption = true;

        if (keyFileOptions().count(name) && arguments >= 1 && words[1] != "[inline]")
            throw refused(number, "\"" + name + "\" must be an inline block, not a file");
        if (name == "dev" && (arguments != 1 || words[1] != "tun"))
            throw refused(number, "only \"dev tun\" is allowed");
        if (name == "dev-type" && (arguments != 1 || words[1] != "tun"))
            throw refused(number, "only \"dev-type tun\" is allowed");
        if (name == "auth-user-pass") {
            if (arguments > 0) throw refused(number, "\"auth-user-pass\" must not name a file");
            asksCredentials = true;
        }
        // Proxy options take a credentials file as their third argument.
        if ((name == "http-proxy" || name == "socks-proxy") && arguments > 2 &&
            !(name == "http-proxy" && (words[3] == "auto" || words[3] == "auto-nct")))
            throw refused(number, "\"" + name + "\" must not name a file");
    }
    if (!openBlock.empty()) throw refused(openedAt, "the inline block <" + openBlock + "> is not closed");
    if (inConnection) throw refused(number, "the <connection> block is not closed");
    if (!anyOption) throw refused(0, "the profile holds no options");

    OpenVPNConfigurationEvaluation evaluation;
    evaluation.autologin = !asksCredentials;
    return evaluation;
}

} // namespace vorka::tunnel
