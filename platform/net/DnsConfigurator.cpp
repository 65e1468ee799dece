#include "platform/net/DnsConfigurator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka::net {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw systemError("cannot write " + path);
        done += static_cast<size_t>(n);
    }
}

// Replaces the file atomically; where the path is a mount point (a bind-mounted resolver file
// in a container) rename cannot work, so it is rewritten in place.
void replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".vorka-new";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw systemError("cannot create " + temporary);
    try {
        writeAll(fd, text, temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) == 0) return;
    int renameError = errno;
    ::unlink(temporary.c_str());
    if (renameError != EBUSY && renameError != EXDEV) {
        errno = renameError;
        throw systemError("cannot replace " + path);
    }
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw systemError("cannot open " + path);
    try {
        writeAll(fd, text, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::string readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw systemError("cannot read " + path);
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw systemError("cannot read " + path);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

constexpr const char* kHeader = "# Written by VORKA for ";

// Ours when it starts with our header; a symbolic link or a missing file is not.
bool isOurFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64] = {};
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const std::string header = kHeader;
    return n >= static_cast<ssize_t>(header.size()) &&
           header.compare(0, header.size(), buffer, header.size()) == 0;
}

std::string readLink(const std::string& path) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw systemError("cannot read link " + path);
    target.resize(static_cast<size_t>(n));
    return target;
}

} // namespace

ResolvConfDnsConfigurator::ResolvConfDnsConfigurator(std::string path, std::string backupPath)
    : path_(std::move(path)),
      backupPath_(backupPath.empty() ? path_ + ".vorka-saved" : std::move(backupPath)) {}

std::string ResolvConfDnsConfigurator::fileContent(const std::string& interfaceName, const DNSSettings& dns) {
    std::string out = kHeader + interfaceName + "; the previous file comes back on disconnect.\n";
    for (const auto& server : dns.servers)
        out += "nameserver " + server + "\n";
    std::string search;
    for (const auto& domain : dns.searchDomains)
        if (!domain.empty()) search += " " + domain;
    if (!search.empty()) out += "search" + search + "\n";
    return out;
}

void ResolvConfDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    for (const auto& text : dns.servers)
        if (text.find_first_of(" \t\r\n") != std::string::npos || text.empty())
            throw std::runtime_error("invalid DNS server \"" + text + "\"");
    for (const auto& text : dns.searchDomains)
        if (text.find_first_of(" \t\r\n") != std::string::npos)
            throw std::runtime_error("invalid search domain \"" + text + "\"");

    struct stat backupInfo {};
    bool backupExists = ::lstat(backupPath_.c_str(), &backupInfo) == 0;
    // A backup left by an earlier run still holds the user's own file: keep it.
    if (!backupExists) {
        struct stat info {};
        if (::lstat(path_.c_str(), &info) != 0) {
            if (errno != ENOENT) throw systemError("cannot inspect " + path_);
        } else if (S_ISLNK(info.st_mode)) {
            if (::symlink(readLink(path_).c_str(), backupPath_.c_str()) != 0)
                throw systemError("cannot back up " + path_);
        } else {
            // Complete or absent after a crash: written aside, synced, then renamed.
            std::string content = readFile(path_);
            const std::string temporary = backupPath_ + ".new";
            ::unlink(temporary.c_str());
            int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) throw systemError("cannot back up " + path_);
            try {
                writeAll(fd, content, temporary);
                if (::fsync(fd) != 0) throw systemError("cannot back up " + path_);
            } catch (...) {
                ::close(fd);
                ::unlink(temporary.c_str());
                throw;
            }
            ::close(fd);
            if (::rename(temporary.c_str(), backupPath_.c_str()) != 0) {
                const int error = errno;
                ::unlink(temporary.c_str());
                errno = error;
                throw systemError("cannot back up " + path_);
            }
        }
    }
    // A symbolic link is replaced, never written through.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(path_.c_str());
    replaceFile(path_, fileContent(interfaceName, dns));
}

void ResolvConfDnsConfigurator::revert() {
    struct stat backupInfo {};
    if (::lstat(backupPath_.c_str(), &backupInfo) == 0) {
        if (S_ISLNK(backupInfo.st_mode)) {
            std::string target = readLink(backupPath_);
            ::unlink(path_.c_str());
            if (::symlink(target.c_str(), path_.c_str()) != 0) throw systemError("cannot restore " + path_);
        } else {
            replaceFile(path_, readFile(backupPath_));
        }
        ::unlink(backupPath_.c_str());
    } else if (isOurFile(path_)) {
        // The backup is always made before our file is written: there was no file before.
        ::unlink(path_.c_str());
    }
}

ResolvedDnsConfigurator::ResolvedDnsConfigurator(CommandRunner& runner, std::string resolvectlPath)
    : runner_(runner), resolvectl_(std::move(resolvectlPath)) {}

void ResolvedDnsConfigurator::run(const std::vector<std::string>& argv) {
    auto result = runner_.run(argv);
    if (!result.ok()) throw std::runtime_error(joinArguments(argv) + " failed: " + result.output);
}

void ResolvedDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    interface_ = interfaceName;
    std::vector<std::string> servers{resolvectl_, "dns", interfaceName};
    servers.insert(servers.end(), dns.servers.begin(), dns.servers.end());
    std::vector<std::string> domains{resolvectl_, "domain", interfaceName};
    bool everything = false;
    if (dns.matchDomains) {
        for (const auto& domain : *dns.matchDomains) {
            if (domain.empty()) everything = true;
            domains.push_back("~" + (domain.empty() ? std::string(".") : domain));
        }
    }
    for (const auto& domain : dns.searchDomains)
        if (!domain.empty()) domains.push_back(domain);
    run(servers);
    run(domains);
    run({resolvectl_, "default-route", interfaceName, everything ? "yes" : "no"});
}

void ResolvedDnsConfigurator::revert() {
    if (interface_.empty()) return;
    // The link may be gone already, which takes its settings with it.
    runner_.run({resolvectl_, "revert", interface_});
    interface_.clear();
}

bool systemdResolvedRunning() {
    struct stat info {};
    return ::stat("/run/systemd/resolve/io.systemd.Resolve", &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace vorka::net
