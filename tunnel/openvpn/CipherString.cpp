#include "tunnel/openvpn/CipherString.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <vector>

namespace vorka::tunnel {

namespace {

const char* const kConsequence =
    "the control channel could go without encryption or without a checked server";

bool isSeparator(char c) {
    return c == ':' || c == ' ' || c == ';' || c == ',';
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '=';
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 40))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (s.size() > 40 ? "..." : "");
}

// One command of a cipher string: add (no sign), take out ('-'), move to the end ('+'), take out
// for good ('!') or a special command ('@'); several names joined by '+' select the suites all of
// them select.
struct Command {
    char sign = 0;
    std::vector<std::string> names;

    std::string text() const {
        std::string out = sign ? std::string(1, sign) : std::string();
        for (size_t i = 0; i < names.size(); ++i)
            out += (i ? "+" : "") + names[i];
        return out;
    }
};

struct Parsed {
    bool startsWithDefault = false;
    std::vector<Command> commands;
};

// As OpenSSL reads it: "DEFAULT" counts only at the very start; a command begins at a separator
// or at '!', '-', '+' or '@' after a name; what follows a special command up to the next
// separator is ignored.
Parsed parse(const std::string& text) {
    Parsed parsed;
    size_t i = 0;
    if (text.rfind("DEFAULT", 0) == 0) {
        parsed.startsWithDefault = true;
        i = 7;
        if (i < text.size() && text[i] == ':') ++i;
    }
    while (i < text.size()) {
        Command command;
        const char first = text[i];
        if (first == '-' || first == '+' || first == '!' || first == '@') {
            command.sign = first;
            ++i;
        } else if (isSeparator(first)) {
            ++i;
            continue;
        }
        while (true) {
            const size_t start = i;
            while (i < text.size() && isNameCharacter(text[i]))
                ++i;
            if (i == start) {
                const std::string what =
                    i < text.size() ? "\"" + printable(text.substr(i, 1)) + "\"" : "its end";
                throw std::invalid_argument(
                    "is not a cipher string OpenSSL takes: a name is missing before " + what);
            }
            command.names.push_back(text.substr(start, i - start));
            if (command.sign == '@' || i >= text.size() || text[i] != '+') break;
            ++i;
        }
        if (command.sign == '@') {
            const std::string& name = command.names[0];
            const bool level =
                name.size() == 10 && name.rfind("SECLEVEL=", 0) == 0 && name[9] >= '0' && name[9] <= '5';
            if (name != "STRENGTH" && !level)
                throw std::invalid_argument("is not a cipher string OpenSSL takes: it knows no command \"@" +
                                            printable(name) + "\"");
            while (i < text.size() && !isSeparator(text[i]))
                ++i;
        }
        parsed.commands.push_back(std::move(command));
    }
    return parsed;
}

// Whether a suite of one kind (anonymous, or unencrypted) is in the list at the end: added by a
// command that might select one, and not taken out since by one that takes out the whole kind.
class Kind {
public:
    Kind(bool (*mayBe)(const std::string&), std::set<std::string> wholeKind, bool killed)
        : mayBe_(mayBe), wholeKind_(std::move(wholeKind)), killed_(killed) {}

    void apply(const Command& command) {
        const bool whole = command.names.size() == 1 && wholeKind_.count(command.names[0]);
        switch (command.sign) {
        case 0:
            if (!killed_ && by_.empty() && std::all_of(command.names.begin(), command.names.end(), mayBe_))
                by_ = command.text();
            break;
        case '!':
            if (whole) killed_ = true;
            [[fallthrough]];
        case '-':
            if (whole) by_.clear();
            break;
        default:
            break;
        }
    }

    // The command that lets one in, or empty.
    const std::string& by() const { return by_; }

private:
    bool (*mayBe_)(const std::string&);
    std::set<std::string> wholeKind_;
    bool killed_;
    std::string by_;
};

} // namespace

bool CipherString::mayBeAnonymous(const std::string& name) {
    // Suites by name: OpenSSL's "ADH-..." and "AECDH-...", openvpn's "TLS-DH-anon-WITH-...".
    if (name.find('-') != std::string::npos) {
        const std::string u = upper(name);
        return u.rfind("ADH-", 0) == 0 || u.rfind("AECDH-", 0) == 0 || u.find("-ANON-") != std::string::npos;
    }
    // Groups defined by a server authentication or by an ephemeral key exchange with one. DEFAULT
    // after the start selects nothing.
    static const std::set<std::string> authenticated{"aRSA", "RSA", "kRSA",  "aECDSA", "ECDSA",
                                                     "aDSS", "DSS", "ECDHE", "EECDH",  "DHE",
                                                     "EDH",  "PSK", "aPSK",  "DEFAULT"};
    return !authenticated.count(name);
}

bool CipherString::mayBeUnencrypted(const std::string& name) {
    if (name.find('-') != std::string::npos) return upper(name).find("NULL") != std::string::npos;
    // Groups defined by a cipher or a strength, and ALL, which leaves the NULL cipher out.
    static const std::set<std::string> encrypting{
        "ALL",     "HIGH",    "MEDIUM",   "LOW",      "AES",         "AES128",      "AES256", "AESGCM",
        "AESCCM",  "AESCCM8", "CHACHA20", "CAMELLIA", "CAMELLIA128", "CAMELLIA256", "ARIA",   "ARIA128",
        "ARIA256", "ARIAGCM", "3DES",     "SEED",     "IDEA",        "RC4",         "CBC",    "DEFAULT"};
    return !encrypting.count(name);
}

std::string CipherString::tls12(const std::string& text) {
    const Parsed parsed = parse(text);
    // DEFAULT is "ALL:!COMPLEMENTOFDEFAULT:!eNULL": anonymous and NULL suites taken out for good.
    Kind anonymous(mayBeAnonymous, {"aNULL"}, parsed.startsWithDefault);
    Kind unencrypted(mayBeUnencrypted, {"eNULL", "NULL"}, parsed.startsWithDefault);
    int level = kDefaultSecurityLevel;
    std::string written = parsed.startsWithDefault ? "DEFAULT" : "";
    for (const auto& command : parsed.commands) {
        if (command.sign == '@' && command.names[0] != "STRENGTH") level = command.names[0][9] - '0';
        anonymous.apply(command);
        unencrypted.apply(command);
        written += (written.empty() ? "" : ":") + command.text();
    }
    if (written.empty()) throw std::invalid_argument("names no cipher");
    if (level < kDefaultSecurityLevel)
        throw std::invalid_argument("lowers OpenSSL's security level to " + std::to_string(level) +
                                    ", which lets NULL and anonymous suites through: " + kConsequence);
    if (!anonymous.by().empty())
        throw std::invalid_argument("lets suites without a server certificate through (\"" +
                                    printable(anonymous.by()) +
                                    "\"; \"!aNULL\" takes them out): " + kConsequence);
    if (!unencrypted.by().empty())
        throw std::invalid_argument("lets suites without encryption through (\"" +
                                    printable(unencrypted.by()) +
                                    "\"; \"!eNULL\" takes them out): " + kConsequence);
    return written;
}

std::string CipherString::tls13(const std::string& text) {
    static const std::set<std::string> suites{"TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256",
                                              "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_CCM_SHA256",
                                              "TLS_AES_128_CCM_8_SHA256"};
    std::string written;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) end = text.size();
        // openvpn writes '-' as '_' before OpenSSL reads the list.
        std::string suite = text.substr(begin, end - begin);
        std::replace(suite.begin(), suite.end(), '-', '_');
        if (!suites.count(suite))
            throw std::invalid_argument("names \"" + printable(text.substr(begin, end - begin)) +
                                        "\", which is not a TLS 1.3 suite that encrypts and authenticates");
        written += (written.empty() ? "" : ":") + suite;
        begin = end + 1;
    }
    return written;
}

} // namespace vorka::tunnel
