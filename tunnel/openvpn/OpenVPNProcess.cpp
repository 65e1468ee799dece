#include "tunnel/openvpn/OpenVPNProcess.h"

#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vorka::tunnel {

// The user openvpn switches to and its primary group, as the system names them.
std::optional<OpenVPNAccount> openVPNAccountOf(const std::string& user) {
    if (user.empty() || ::geteuid() != 0) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        throw std::runtime_error("openvpn's user " + user + " does not exist");
    if (found->pw_uid == 0) throw std::runtime_error("openvpn's user " + user + " is root");
    OpenVPNAccount account{user, {}, found->pw_uid, found->pw_gid};
    struct group groupEntry {};
    struct group* named = nullptr;
    if (::getgrgid_r(account.gid, &groupEntry, buffer.data(), buffer.size(), &named) != 0 || !named)
        throw std::runtime_error("the group of openvpn's user " + user + " does not exist");
    account.group = named->gr_name;
    return account;
}

// openvpn runs the up helper as its own user after a restart: every folder down to the session's
// must let that user through, or its first restart would fail.
void checkPassable(const std::string& folder, const OpenVPNAccount& account) {
    std::vector<std::string> paths{"/"};
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        paths.push_back(folder.substr(0, at));
        if (at == std::string::npos) break;
    }
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot look at " + path);
        const bool passes = (info.st_mode & S_IXOTH) ||
                            (info.st_gid == account.gid && (info.st_mode & S_IXGRP)) ||
                            (info.st_uid == account.uid && (info.st_mode & S_IXUSR));
        if (!passes)
            throw std::runtime_error("openvpn's user " + account.user + " cannot pass through " + path);
    }
}

std::vector<std::string> openVPNArguments(const OpenVPNRun& run) {
    std::vector<std::string> arguments{
        run.openvpnPath, "--config", run.profile, "--dev", run.deviceName, "--dev-type", "tun",
        "--ifconfig-noexec", "--route-noexec", "--management", run.managementPath, "unix",
        // It connects to us, and ends when that connection does:
        // once it is its own user, our end is its only leash.
        "--management-client", "--management-hold", "--management-query-passwords", "--auth-retry", "none",
        "--auth-nocache", "--script-security", "2", "--up", run.upCommand, "--up-restart"};
    if (!run.user.empty()) {
        // Kernel offload would need CAP_NET_ADMIN in openvpn after the switch.
        arguments.insert(arguments.end(),
                         {"--user", run.user, "--group", run.group, "--persist-tun", "--disable-dco"});
    }
    if (run.connectionTimeout.count() > 0) {
        const std::string seconds = std::to_string(run.connectionTimeout.count());
        arguments.insert(arguments.end(), {"--connect-timeout", seconds, "--server-poll-timeout", seconds});
    }
    // After the profile: openvpn takes the last of an option given twice.
    if (run.verb > 0) arguments.insert(arguments.end(), {"--verb", std::to_string(run.verb)});
    return arguments;
}

OpenVPNProcess startOpenVPN(std::vector<std::string> arguments, bool dropsRoot) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    process::Child child;
    try {
        child = process::spawn({std::move(arguments),
                                std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                {{1, output[1]}, {2, output[1]}},
                                dropsRoot});
    } catch (const std::system_error& error) {
        ::close(output[0]);
        ::close(output[1]);
        throw std::runtime_error(error.what());
    }
    ::close(output[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    return {child.pid, child.pidFd, output[0]};
}

bool signalOpenVPN(pid_t pid, int signal, std::optional<uid_t> user) {
    if (pid <= 0) return false;
    if (::kill(pid, signal) == 0) return true;
    if (errno != EPERM || !user || *user == 0) return false;
    // It is `user` now. Only a process of that user may signal it without CAP_KILL: this child,
    // which does nothing else. The raw call changes the child's own ids, nothing of ours.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::syscall(SYS_setresuid, *user, *user, *user) != 0) ::_exit(2);
        ::_exit(::kill(pid, signal) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void endOpenVPN(pid_t pid, int pidFd, std::optional<uid_t> user, std::chrono::milliseconds grace,
                const std::function<bool()>& ask) {
    if (pid <= 0) return;
    if (!ask || !ask()) signalOpenVPN(pid, SIGTERM, user);
    pollfd p{pidFd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) > 0) break;
    }
    if (::poll(&p, 1, 0) <= 0) signalOpenVPN(pid, SIGKILL, user);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace vorka::tunnel
