#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::tunnel {

// The system user openvpn becomes and its primary group.
struct OpenVPNAccount {
    std::string user;
    std::string group;
    uid_t uid = 0;
    gid_t gid = 0;
};

// `user` and its primary group as the system names them; none when `user` is empty or this
// process is not root (openvpn could not change user). Throws when either does not exist, or
// `user` is root.
std::optional<OpenVPNAccount> openVPNAccountOf(const std::string& user);
// Throws unless `account` may pass through every folder down to `folder`: openvpn runs the up
// helper as that user after a restart.
void checkPassable(const std::string& folder, const OpenVPNAccount& account);

// What the adapter asks of an openvpn run, after the profile it wrote.
struct OpenVPNRun {
    std::string openvpnPath;
    std::string profile;                       // the canonical profile's file
    std::string deviceName;                    // "tun": openvpn picks the first free tunN
    std::string managementPath;                // its management socket, held until released
    std::string upCommand;                     // the up helper and its socket
    std::chrono::seconds connectionTimeout{0}; // above zero: bounds each connection attempt
    int verb = 0;                              // above zero: openvpn's verbosity, over the profile's
    // When set, openvpn becomes this user and group once its device is open.
    std::string user;
    std::string group;
};

// The argument vector for a run: openvpn makes its TUN device but changes no address or route,
// asks for passwords and holds over its management socket, and runs the up helper on every
// (re)connect. With a user it drops root after opening the device and keeps that device across
// its restarts, as it could not open another.
std::vector<std::string> openVPNArguments(const OpenVPNRun& run);

// A started openvpn, its standard output and error on one non-blocking pipe. Started from the
// thread that owns it: it dies with that thread (see process::spawn).
struct OpenVPNProcess {
    pid_t pid = 0;
    int pidFd = -1;    // readable once it has ended
    int outputFd = -1; // its output, to read
};

// Throws std::runtime_error when it cannot be started. `dropsRoot`: it becomes another user and
// must keep no capability when it does.
OpenVPNProcess startOpenVPN(std::vector<std::string> arguments, bool dropsRoot = false);

// Sends `signal` to the openvpn this process started and has not reaped yet (so `pid` is still
// that openvpn's). Once openvpn has become `user`, root without CAP_KILL (vpnd's unit bounds it
// out) may not signal it: a child of ours then takes that user's id for this one signal, with the
// CAP_SETUID held for openvpn's own change of user. False when neither way could.
bool signalOpenVPN(pid_t pid, int signal, std::optional<uid_t> user);

// Ends it: `ask` asks it to go (SIGTERM when `ask` returns false), SIGKILL once `grace` has
// passed; returns once it has been reaped. `user`: the one it becomes, when it drops root.
void endOpenVPN(pid_t pid, int pidFd, std::optional<uid_t> user, std::chrono::milliseconds grace,
                const std::function<bool()>& ask);

} // namespace vorka::tunnel
