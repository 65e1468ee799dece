/*
 * Turns the command line and the configuration file into one DaemonOptions. parseOptions() sets
 * defaults, walks the arguments once, and then reads the file that the arguments may have named.
 * Values that the file can also set are held back during the walk and laid over it afterwards, so
 * the command line wins wherever it stands. Bad input ends the parse with an exception, so the
 * caller gets either a complete result or none.
 */
#include "vpnd/Options.h"

#include "platform/netext/VpndProtocol.h"

#include <set>
#include <stdexcept>

namespace vorka::vpnd {

// Written by hand and not derived from the parser: a new option with a value needs its text here,
// an entry in `valued` and a branch in parseOptions().
const char* const kUsage =
    "usage: vorka-vpnd [--help] [--socket PATH] [--socket-mode OCTAL] [--group NAME] [--root-socket PATH]\n"
    "                  [--state-dir DIR]\n"
    "                  [--provider PATH] [--message-limit BYTES] [--stop-grace-ms N]\n"
    "                  [--message-timeout-ms N] [--on-demand-first-ms N] [--on-demand-max-ms N]\n"
    "                  [--settings-record FILE] [--resolv-conf FILE] [--resolver-socket PATH]\n"
    "                  [--vici-socket PATH]\n"
    "                  [--ikev2-encap yes|no] [--ikev2-initiate-timeout-ms N] [--ikev2-updown PATH]\n"
    "                  [--config FILE] [--api-base-url https://HOST[:PORT]] [--handoff-dir DIR]\n"
    "                  [--openvpn-user NAME] [--version] [--restore-left]\n"
    "Members of the group ask on --socket, root's own helpers on --root-socket (0600; none by\n"
    "default); each is systemd's where its socket unit passed it, and made here otherwise.\n"
    "With --settings-record the daemon only notes network settings instead of applying them.\n"
    "The API base URL, hand-off folder and openvpn's user (the system user openvpn becomes once\n"
    "its device is open) come from the built-in values, then from the\n"
    "configuration file (default /etc/app.vorka.client/vpnd.conf, used only when root alone can\n"
    "change it), then from the command line.\n"
    "With --restore-left it only takes out the network settings an earlier run left (the\n"
    "service's stop runs it, so that nothing of a killed run outlives the service) and exits.\n";

namespace {
// Reads a whole number in the given base; `name` only serves the message. Base 8 is for the socket
// mode, where "660" gives 0660, which is 432 in decimal.
long long number(const std::string& name, const std::string& text, int base = 10) {
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, base);
    } catch (const std::exception&) {
        // A number too large for long long lands here: for twenty nines `used` is 0 while the text
        // has 20 characters, so the check below rejects it.
        used = 0;
    }
    // stoll stops at the first character it cannot use, so "12x" gives 12 with `used` at 2 of 3
    // and is refused. "-5" is read completely and fails on its sign.
    if (used != text.size() || value < 0) throw std::invalid_argument(name + " needs a non-negative number");
    return value;
}
} // namespace

DaemonOptions parseOptions(const std::vector<std::string>& arguments) {
    DaemonOptions options;
    // Defaults come before the walk, so an option that is not given keeps its value from here or
    // from the struct's own initialisers.
    options.server.socketPath = std::string(netext::kDefaultSocketPath);
    options.server.group = std::string(netext::kDefaultSocketGroup);
    options.server.messageLimit = netext::kDefaultMessageLimit;
    options.tunnel.providerPath = VORKA_PROVIDER_PATH;
    options.tunnel.system = SystemConfiguration::builtIn();
    // Kept apart until the configuration file has been read; written straight into
    // options.tunnel.system they would be overwritten by the file. Unset means the option was not
    // given, which differs from one given with an empty value.
    std::optional<std::string> apiBaseURL;
    std::optional<std::string> handoffParent;
    std::optional<std::string> openvpnUser;
    options.personal.updownPath = VORKA_IKEV2_UPDOWN_PATH;
    // Every option with a value moves `i` on by one more below. Where an option is repeated, the
    // last one counts, since each branch simply assigns.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--foreground") continue; // always: systemd supervises us
        // Options without a value are dealt with before the lookup in `valued`, which would refuse
        // them as unknown.
        if (name == "--restore-left") {
            options.restoreLeftOnly = true;
            continue;
        }
        // Thrown on the spot, so later arguments are not looked at and the configuration file is
        // not read. An earlier mistake still wins: "--bogus --help" reports the unknown option.
        if (name == "--help" || name == "-h") throw HelpRequested();
        if (name == "--version") throw VersionRequested();
        // Lets a missing value be reported in one place, ahead of the branches. An option with a
        // branch but no entry here is refused as unknown; one with an entry but no branch ends in
        // the last else.
        static const std::set<std::string> valued{"--socket",
                                                  "--socket-mode",
                                                  "--group",
                                                  "--root-socket",
                                                  "--state-dir",
                                                  "--provider",
                                                  "--message-limit",
                                                  "--stop-grace-ms",
                                                  "--message-timeout-ms",
                                                  "--on-demand-first-ms",
                                                  "--on-demand-max-ms",
                                                  "--vici-socket",
                                                  "--ikev2-encap",
                                                  "--ikev2-initiate-timeout-ms",
                                                  "--ikev2-updown",
                                                  "--settings-record",
                                                  "--resolv-conf",
                                                  "--resolver-socket",
                                                  "--config",
                                                  "--api-base-url",
                                                  "--handoff-dir",
                                                  "--openvpn-user"};
        if (!valued.count(name)) throw std::invalid_argument("unknown option " + name);
        if (i + 1 >= arguments.size()) throw std::invalid_argument(name + " needs a value");
        // The next argument is the value whatever it looks like: "--group --socket" names a group
        // "--socket".
        const std::string& value = arguments[++i];
        // Parsed only when a branch calls it, so values that are paths or names are not tested as
        // numbers.
        const auto ms = [&] { return std::chrono::milliseconds(number(name, value)); };
        // Some options set two fields: the message limit goes to the server and the tunnels, the
        // on-demand delays to both kinds of tunnel. The socket mode is cut to its nine permission
        // bits, so 1777 becomes 0777.
        if (name == "--socket")
            options.server.socketPath = value;
        else if (name == "--socket-mode")
            options.server.socketMode = static_cast<unsigned>(number(name, value, 8) & 0777);
        else if (name == "--group")
            options.server.group = value;
        else if (name == "--root-socket")
            options.server.rootSocketPath = value;
        else if (name == "--state-dir")
            options.stateDirectory = value;
        else if (name == "--provider")
            options.tunnel.providerPath = value;
        else if (name == "--message-limit")
            options.server.messageLimit = options.tunnel.messageLimit = number(name, value);
        else if (name == "--stop-grace-ms")
            options.tunnel.stopGrace = ms();
        else if (name == "--message-timeout-ms")
            options.tunnel.messageTimeout = ms();
        else if (name == "--on-demand-first-ms")
            options.tunnel.onDemandFirstDelay = options.personal.onDemandFirstDelay = ms();
        else if (name == "--on-demand-max-ms")
            options.tunnel.onDemandMaxDelay = options.personal.onDemandMaxDelay = ms();
        else if (name == "--vici-socket")
            options.personal.viciSocket = value;
        else if (name == "--ikev2-encap") {
            // Anything else is refused, as the comparison below would quietly take "Yes" or "true"
            // for no.
            if (value != "yes" && value != "no") throw std::invalid_argument(name + " needs yes or no");
            options.personal.forceEncapsulation = value == "yes";
        } else if (name == "--ikev2-initiate-timeout-ms")
            options.personal.initiateTimeout = ms();
        else if (name == "--ikev2-updown")
            options.personal.updownPath = value;
        else if (name == "--settings-record")
            options.settingsRecord = value;
        else if (name == "--resolv-conf")
            options.resolvConf = value;
        else if (name == "--resolver-socket")
            options.resolverSocket = value;
        else if (name == "--config")
            options.configFile = value;
        else if (name == "--api-base-url")
            apiBaseURL = value;
        else if (name == "--handoff-dir")
            handoffParent = value;
        else if (name == "--openvpn-user")
            openvpnUser = value;
        else
            throw std::invalid_argument("unknown option " + name);
    }
    // Read only now because --config may stand anywhere among the arguments. It goes over the
    // built-in values set above: with a hand-off folder built in, another in the file and a third
    // on the command line, the third remains.
    readSystemConfiguration(options.configFile, options.tunnel.system);
    if (apiBaseURL) options.tunnel.system.apiBaseURL = *apiBaseURL;
    if (handoffParent) options.tunnel.system.handoffParent = *handoffParent;
    if (openvpnUser) options.tunnel.system.openvpnUser = *openvpnUser;
    // Checked after the merge, so that command line values are covered like those of the file. The
    // socket choice below also waits for the end of the walk, since it depends on two options that
    // may come in either order.
    checkSystemConfiguration(options.tunnel.system);
    // charon's updown helper runs as root: root's own socket, which no member can crowd and which a
    // vpnd ending its tunnels for good still serves.
    options.personal.vpndSocket =
        options.server.rootSocketPath.empty() ? options.server.socketPath : options.server.rootSocketPath;
    return options;
}

} // namespace vorka::vpnd
