/*
 * Builds the daemon's settings in one structure that is handed from step to step: builtIn() fills
 * it, readSystemConfiguration() overwrites what the file names, and checkSystemConfiguration()
 * judges the result. Reading stores values as they stand, so the check has to come after the last
 * override. The file is read whole, with its ownership tested, before a single line is parsed.
 * Trouble with the file surfaces as std::runtime_error, an unusable value as
 * std::invalid_argument.
 */
#include "vpnd/SystemConfiguration.h"

#include "platform/handoff/HandoffFolder.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/text/KeyValueText.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vpnd {

namespace {

// The file's bytes, or none when it does not exist.
std::optional<std::string> readRootOwned(const std::string& path) {
    // "/etc/vpnd.conf" splits into "/etc" and "vpnd.conf", and "/vpnd.conf" has "/" as its folder.
    // "/etc/" names no file and is refused. The front() test comes before the use of slash, so a
    // path without any slash never reaches the arithmetic.
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash + 1 == path.size())
        throw std::runtime_error(path + ": not an absolute file path");
    handoff::Directory folder;
    try {
        folder = handoff::openRootOwned(slash == 0 ? "/" : path.substr(0, slash));
    } catch (const std::system_error& e) {
        // A missing folder counts as a missing file; other failures are rethrown with the path in
        // front.
        if (e.code().value() == ENOENT) return std::nullopt;
        throw std::runtime_error(path + ": " + e.what());
    }
    const std::string name = path.substr(slash + 1);
    // The name is looked up in the folder already opened, so renaming a folder above cannot swap
    // in another one. O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps
    // the open from hanging on a FIFO, which the test for a regular file then turns away.
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(path + ": " + std::system_category().message(errno));
    }
    handoff::Directory file(fd); // closes it
    struct stat st {};
    // Asked of the descriptor and not of the path, so the answers below hold for the very file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error(path + ": not a regular file");
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
        throw std::runtime_error(path + ": must belong to root and be writable by root only");
    if (st.st_size > 64 * 1024) throw std::runtime_error(path + ": too large");
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(path + ": " + std::system_category().message(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

} // namespace

SystemConfiguration SystemConfiguration::builtIn() {
    return {VORKA_API_BASE_URL, std::string(handoff::kDefaultParent), VORKA_OPENVPN_USER};
}

void readSystemConfiguration(const std::string& path, SystemConfiguration& configuration) {
    const auto bytes = readRootOwned(path);
    if (!bytes) return;
    // One line it cannot use refuses the whole file, where the member's own file only loses that line.
    for (const auto& [key, value, where, problem] : text::KeyValueText::parse(*bytes, path).lines) {
        // Lines are applied as they come, so when a later one throws, the values of earlier ones
        // are already in `configuration`.
        if (!problem.empty())
            throw std::runtime_error(problem);
        else if (key == "api-base-url")
            configuration.apiBaseURL = value;
        else if (key == "handoff-dir")
            configuration.handoffParent = value;
        else if (key == "openvpn-user")
            configuration.openvpnUser = value;
        else
            throw std::runtime_error(where + "unknown key " + key);
    }
}

void checkSystemConfiguration(const SystemConfiguration& configuration) {
    if (!netext::provider::isHttpsBaseURL(configuration.apiBaseURL))
        throw std::invalid_argument("the API base URL must be https://host[:port], not \"" +
                                    configuration.apiBaseURL + "\"");
    const auto& parent = configuration.handoffParent;
    // The size test refuses both "" and "/". Only whole ".." components count: "/run/../x" and
    // "/run/.." are refused, "/run/..x" passes.
    if (parent.size() < 2 || parent.front() != '/' || parent.find("/../") != std::string::npos ||
        parent.ends_with("/.."))
        throw std::invalid_argument("the hand-off folder must be an absolute path, not \"" + parent + "\"");
    // A name as useradd takes it; it goes on openvpn's command line as one argument.
    const auto& user = configuration.openvpnUser;
    // A leading '-' is refused because openvpn could take the argument for an option; further in,
    // it is allowed.
    const bool userNamed =
        !user.empty() && user.size() <= 32 && user.front() != '-' &&
        user.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
            std::string::npos;
    if (!userNamed) throw std::invalid_argument("openvpn's user must be a user name, not \"" + user + "\"");
}

} // namespace vorka::vpnd
