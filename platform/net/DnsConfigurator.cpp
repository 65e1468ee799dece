#include "platform/net/DnsConfigurator.h"

#include "platform/ipc/UnixSocket.h"
#include "platform/net/IpAddress.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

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

// Writes the file itself, never through a link.
void writeInPlace(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The service may write the file that was there when it started; one another program has
    // renamed into its place since is read-only to it until it starts again.
    if (fd < 0 && errno == EROFS)
        throw systemError("cannot open " + path + " (replaced since vorka-vpnd started? restart it)");
    if (fd < 0) throw systemError("cannot open " + path);
    try {
        writeAll(fd, text, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// Puts a new file (or, with `link`, a symbolic link to `text`) at `path` under a temporary name
// and renames it into place: a reader finds the old one or the new one, never an empty or partial
// file, and a link at `path` is replaced, never written through.
enum class Replacement { done, folderReadOnly, mountPoint };
Replacement renameIntoPlace(const std::string& path, const std::string& text, bool link = false) {
    const std::string temporary = path + ".vorka-new";
    ::unlink(temporary.c_str());
    if (link) {
        if (::symlink(text.c_str(), temporary.c_str()) != 0) {
            if (errno == EROFS || errno == EACCES || errno == EPERM) return Replacement::folderReadOnly;
            throw systemError("cannot create " + temporary);
        }
    } else {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
            return Replacement::folderReadOnly;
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
    }
    if (::rename(temporary.c_str(), path.c_str()) == 0) return Replacement::done;
    const int renameError = errno;
    ::unlink(temporary.c_str());
    errno = renameError;
    if (renameError == EBUSY || renameError == EXDEV) return Replacement::mountPoint;
    throw systemError("cannot replace " + path);
}

// Replaces the file atomically. Where its folder cannot be written or the path is a mount point (a
// bind-mounted resolver file in a container) rename cannot work, so it is rewritten in place.
void replaceFile(const std::string& path, const std::string& text) {
    if (renameIntoPlace(path, text) != Replacement::done) writeInPlace(path, text);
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

// Ours when it starts with our header (naming `interfaceName` when one is given); a symbolic
// link or a missing file is not.
bool isOurFile(const std::string& path, const std::string& interfaceName = {}) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64] = {};
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const std::string header = kHeader + (interfaceName.empty() ? "" : interfaceName + ";");
    return n >= static_cast<ssize_t>(header.size()) &&
           header.compare(0, header.size(), buffer, header.size()) == 0;
}

// A file or a link (even a dangling one) stands at `path`.
bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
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

namespace {

// This machine (127/8), "this network" (0/8, 0.0.0.0 included), multicast (224/4) and the
// broadcast address are no server's to name.
bool isServerIPv4(const unsigned char* bytes) {
    static constexpr unsigned char kBroadcast[4] = {255, 255, 255, 255};
    return bytes[0] != 127 && bytes[0] != 0 && (bytes[0] & 0xf0) != 224 &&
           std::memcmp(bytes, kBroadcast, sizeof kBroadcast) != 0;
}

} // namespace

bool isDnsServerAddress(const std::string& text) {
    const auto address = parseIpAddress(text);
    if (!address) return false;
    const unsigned char* bytes = address->bytes.data();
    if (address->family == AF_INET) return isServerIPv4(bytes);
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) return isServerIPv4(bytes + 12);
    // Multicast (ff00::/8), and link-local (fe80::/10): an address takes no zone here, and without
    // one it names no link.
    if (bytes[0] == 0xff || (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)) return false;
    // :: and ::1
    static constexpr unsigned char kZero[15] = {};
    return !(std::memcmp(bytes, kZero, sizeof kZero) == 0 && bytes[15] <= 1);
}

bool isDomainName(const std::string& text) {
    std::string_view name = text;
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (label == 0 || label > 63) return false;
            label = 0;
            continue;
        }
        const char c = name[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || (c == '-' && label > 0);
        if (!allowed) return false;
        ++label;
    }
    return true;
}

namespace {

// A server's text as it may appear in the log: printable and short.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 60))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return "\"" + out + (text.size() > 60 ? "...\"" : "\"");
}

// One line for all that was dropped: a server may push thousands.
void noteDropped(const Notice& note, const std::string& what, const std::vector<std::string>& dropped) {
    if (dropped.empty() || !note) return;
    std::string text = "dropped " + std::to_string(dropped.size()) + " " + what + ":";
    for (size_t i = 0; i < dropped.size() && i < 3; ++i)
        text += " " + shown(dropped[i]);
    if (dropped.size() > 3) text += " ...";
    note(text);
}

std::vector<std::string> usable(const std::vector<std::string>& texts, bool (*valid)(const std::string&),
                                bool emptyAllowed, std::vector<std::string>& dropped) {
    std::vector<std::string> kept;
    for (const auto& text : texts) {
        if (text.empty() && emptyAllowed) {
            if (std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(text);
        } else if (!valid(text)) {
            dropped.push_back(text);
        } else if (std::find(kept.begin(), kept.end(), text) == kept.end()) {
            kept.push_back(text);
        }
    }
    return kept;
}

} // namespace

DNSSettings usableDns(const DNSSettings& dns, const Notice& note) {
    DNSSettings out;
    std::vector<std::string> servers, domains;
    out.servers = usable(dns.servers, isDnsServerAddress, false, servers);
    out.searchDomains = usable(dns.searchDomains, isDomainName, false, domains);
    // "" stands for every name.
    if (dns.matchDomains) out.matchDomains = usable(*dns.matchDomains, isDomainName, true, domains);
    noteDropped(note, "pushed DNS servers that are not server addresses", servers);
    noteDropped(note, "pushed DNS domains that are not domain names", domains);
    return out;
}

namespace {

// The search domains the file holds: the first that fit the resolver's list.
std::vector<std::string> searchList(const std::vector<std::string>& domains) {
    std::vector<std::string> kept;
    size_t length = 0;
    for (const auto& domain : domains) {
        if (domain.empty()) continue;
        if (kept.size() == ResolvConfDnsConfigurator::kMaxSearchDomains ||
            length + 1 + domain.size() > ResolvConfDnsConfigurator::kMaxSearchLength)
            break;
        kept.push_back(domain);
        length += 1 + domain.size();
    }
    return kept;
}

} // namespace

DNSSettings ResolvConfDnsConfigurator::heldInFile(const DNSSettings& dns, const Notice& note) {
    DNSSettings out;
    out.servers.assign(dns.servers.begin(), dns.servers.begin() + std::min(dns.servers.size(), kMaxServers));
    out.searchDomains = searchList(dns.searchDomains);
    const auto domains = static_cast<size_t>(std::count_if(dns.searchDomains.begin(), dns.searchDomains.end(),
                                                           [](auto& d) { return !d.empty(); }));
    if (!note) return out;
    if (dns.servers.size() > kMaxServers)
        note("wrote the first " + std::to_string(kMaxServers) + " of " + std::to_string(dns.servers.size()) +
             " DNS servers: the resolver reads no more");
    if (out.searchDomains.size() < domains)
        note("wrote " + std::to_string(out.searchDomains.size()) + " of " + std::to_string(domains) +
             " search domains: the resolver's search list takes no more");
    return out;
}

std::string ResolvConfDnsConfigurator::fileContent(const std::string& interfaceName, const DNSSettings& dns) {
    const DNSSettings held = heldInFile(dns, {});
    std::string out = kHeader + interfaceName + "; the previous file comes back on disconnect.\n";
    for (const auto& server : held.servers)
        out += "nameserver " + server + "\n";
    if (!held.searchDomains.empty()) {
        out += "search";
        for (const auto& domain : held.searchDomains)
            out += " " + domain;
        out += "\n";
    }
    return out;
}

void ResolvConfDnsConfigurator::saveBackup() {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) {
        if (errno != ENOENT) throw systemError("cannot inspect " + path_);
        // Nothing to keep: a copy already kept stays until it is put back, so a file deleted
        // during the tunnel never takes the one from before with it.
        return;
    }
    // Complete or absent after a crash: written aside, synced, then renamed.
    const std::string temporary = backupPath_ + ".new";
    ::unlink(temporary.c_str());
    if (S_ISLNK(info.st_mode)) {
        if (::symlink(readLink(path_).c_str(), temporary.c_str()) != 0)
            throw systemError("cannot back up " + path_);
    } else {
        const std::string content = readFile(path_);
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
    }
    if (::rename(temporary.c_str(), backupPath_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throw systemError("cannot back up " + path_);
    }
}

void ResolvConfDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    // Whatever reaches the file is an address or a name: nothing can add a line or an option.
    for (const auto& text : dns.servers)
        if (!isDnsServerAddress(text)) throw std::runtime_error("invalid DNS server " + shown(text));
    for (const auto& text : dns.searchDomains)
        if (!text.empty() && !isDomainName(text))
            throw std::runtime_error("invalid search domain " + shown(text));
    heldInFile(dns, [this](const std::string& text) { note(text); });

    struct stat backupInfo {};
    bool backupExists = ::lstat(backupPath_.c_str(), &backupInfo) == 0;
    // A backup left by an earlier run still holds the user's own file: keep it, unless someone
    // has written a newer one since (a file deleted since is no newer one).
    if (backupExists && present(path_) && !stillOurs()) {
        note("dropped the resolver file kept from before the tunnel: " + path_ + " was written since");
        ::unlink(backupPath_.c_str());
        backupExists = false;
    }
    if (!backupExists) saveBackup();
    const std::string content = fileContent(interfaceName, dns);
    // A symbolic link is replaced, never written through; where its folder is read-only that
    // cannot be, and the resolver stays as it is.
    struct stat info {};
    const bool link = ::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    if (const auto done = renameIntoPlace(path_, content); done != Replacement::done) {
        if (link) {
            const int error = errno;
            ::unlink(backupPath_.c_str());
            errno = done == Replacement::folderReadOnly ? EROFS : error;
            throw systemError("cannot replace the symbolic link " + path_);
        }
        writeInPlace(path_, content);
    }
    written_ = content;
}

bool ResolvConfDnsConfigurator::reassert() {
    if (written_.empty() || stillOurs()) return false;
    // Theirs is the newer file: it is what comes back at revert. But a manager that keeps its
    // file in /run behind a link (NetworkManager's symlink mode) writes a plain copy of it over
    // a plain file: the link, leading to the same text, is what comes back then.
    struct stat backup {
    }, now{};
    bool sameAsLink = false;
    if (::lstat(backupPath_.c_str(), &backup) == 0 && S_ISLNK(backup.st_mode) &&
        ::lstat(path_.c_str(), &now) == 0 && S_ISREG(now.st_mode)) {
        try {
            sameAsLink = readFile(backupPath_) == readFile(path_);
        } catch (const std::runtime_error&) {
        }
    }
    if (!sameAsLink) saveBackup();
    replaceFile(path_, written_);
    return true;
}

bool ResolvConfDnsConfigurator::resume() {
    struct stat info {};
    if (!written_.empty() || ::lstat(backupPath_.c_str(), &info) != 0 || !isOurFile(path_)) return false;
    try {
        written_ = readFile(path_);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

bool ResolvConfDnsConfigurator::stillOurs() const {
    if (written_.empty()) return isOurFile(path_, adopted_);
    try {
        return isOurFile(path_) && readFile(path_) == written_;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void ResolvConfDnsConfigurator::revert() {
    struct stat backupInfo {};
    const bool ours = stillOurs();
    written_.clear();
    adopted_.clear();
    if (::lstat(backupPath_.c_str(), &backupInfo) == 0) {
        // Deleted since: the copy is all there is, and the machine is never left without a file.
        if (!ours && present(path_)) {
            // A DHCP client or the user wrote it since: theirs is newer than our copy.
            note("kept " + path_ +
                 " as it is: it was written since the tunnel's; dropped the copy from before");
            ::unlink(backupPath_.c_str());
        } else if (S_ISLNK(backupInfo.st_mode)) {
            if (renameIntoPlace(path_, readLink(backupPath_), true) != Replacement::done)
                throw systemError("cannot restore the symbolic link " + path_);
        } else {
            replaceFile(path_, readFile(backupPath_));
        }
        ::unlink(backupPath_.c_str());
    } else if (ours) {
        // The backup is always made before our file is written: there was no file before.
        ::unlink(path_.c_str());
    }
}

namespace {

constexpr const char* kResolved = "org.freedesktop.resolve1";
constexpr const char* kResolvedPath = "/org/freedesktop/resolve1";
constexpr const char* kResolvedManager = "org.freedesktop.resolve1.Manager";
constexpr uint64_t kCallTimeoutMicroseconds = 10'000'000;

std::runtime_error busError(const std::string& what, int result) {
    return std::runtime_error(what + ": " + std::strerror(-result));
}

struct Bus {
    explicit Bus(const std::string& address) {
        int r = 0;
        if (address.empty()) {
            r = sd_bus_open_system(&bus);
        } else if ((r = sd_bus_new(&bus)) >= 0 && (r = sd_bus_set_address(bus, address.c_str())) >= 0 &&
                   (r = sd_bus_set_bus_client(bus, 1)) >= 0) {
            r = sd_bus_start(bus);
        }
        if (r < 0) {
            sd_bus_unref(bus);
            throw busError("cannot reach systemd-resolved", r);
        }
    }
    ~Bus() { sd_bus_flush_close_unref(bus); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Calls one of resolved's methods on a link; `fill` appends the arguments after the index.
    void call(const char* method, int index, const std::function<int(sd_bus_message*)>& fill) {
        sd_bus_message* message = nullptr;
        int r =
            sd_bus_message_new_method_call(bus, &message, kResolved, kResolvedPath, kResolvedManager, method);
        if (r >= 0) r = sd_bus_message_append(message, "i", index);
        if (r >= 0 && fill) r = fill(message);
        if (r < 0) {
            sd_bus_message_unref(message);
            throw busError(std::string("cannot ask systemd-resolved for ") + method, r);
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        r = sd_bus_call(bus, message, kCallTimeoutMicroseconds, &error, nullptr);
        sd_bus_message_unref(message);
        if (r < 0) {
            std::string text = std::string("systemd-resolved refused ") + method + ": " +
                               (error.message ? error.message : std::strerror(-r));
            sd_bus_error_free(&error);
            throw std::runtime_error(text);
        }
    }

    // Reads one property of resolved's object for a link with `read`; false when it cannot.
    bool linkProperty(int index, const char* name, const char* type,
                      const std::function<int(sd_bus_message*)>& read) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const char* path = nullptr;
        int r = sd_bus_call_method(bus, kResolved, kResolvedPath, kResolvedManager, "GetLink", &error, &reply,
                                   "i", index);
        std::string object;
        if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
        if (r >= 0) object = path;
        sd_bus_message_unref(reply);
        reply = nullptr;
        if (r >= 0)
            r = sd_bus_get_property(bus, kResolved, object.c_str(), "org.freedesktop.resolve1.Link", name,
                                    &error, &reply, type);
        if (r >= 0) r = read(reply);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }

    // The DNS servers resolved holds for a link; none when it cannot say.
    std::optional<std::vector<std::pair<int, std::string>>> linkServers(int index) {
        std::vector<std::pair<int, std::string>> servers;
        const bool read = linkProperty(index, "DNS", "a(iay)", [&](sd_bus_message* reply) {
            int r = sd_bus_message_enter_container(reply, 'a', "(iay)");
            while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iay")) > 0) {
                int family = 0;
                const void* bytes = nullptr;
                size_t size = 0;
                if ((r = sd_bus_message_read(reply, "i", &family)) >= 0 &&
                    (r = sd_bus_message_read_array(reply, 'y', &bytes, &size)) >= 0)
                    servers.emplace_back(family, std::string(static_cast<const char*>(bytes), size));
                if (r >= 0) r = sd_bus_message_exit_container(reply);
            }
            return r;
        });
        if (!read) return std::nullopt;
        return servers;
    }

    // The link's own servers, domains and default-route flag; none when resolved cannot say.
    std::optional<LinkDns> linkDns(int index) {
        LinkDns out;
        const auto servers = linkServers(index);
        if (!servers) return std::nullopt;
        for (const auto& [family, bytes] : *servers) {
            char text[INET6_ADDRSTRLEN] = {};
            if (bytes.size() != (family == AF_INET ? 4u : 16u) ||
                !inet_ntop(family, bytes.data(), text, sizeof text))
                return std::nullopt;
            out.servers.emplace_back(text);
        }
        const bool domains = linkProperty(index, "Domains", "a(sb)", [&](sd_bus_message* reply) {
            int r = sd_bus_message_enter_container(reply, 'a', "(sb)");
            const char* name = nullptr;
            int routing = 0;
            while (r >= 0 && (r = sd_bus_message_read(reply, "(sb)", &name, &routing)) > 0)
                out.domains.emplace_back(name, routing != 0);
            return r;
        });
        const bool defaultRoute = linkProperty(index, "DefaultRoute", "b", [&](sd_bus_message* reply) {
            int flag = 0;
            const int r = sd_bus_message_read(reply, "b", &flag);
            out.defaultRoute = flag != 0;
            return r;
        });
        if (!domains || !defaultRoute) return std::nullopt;
        return out;
    }

    sd_bus* bus = nullptr;
};

} // namespace

ResolvedDnsConfigurator::ResolvedDnsConfigurator(std::string busAddress)
    : busAddress_(std::move(busAddress)) {}

namespace {

using Server = IpAddress;

Server serverOf(const std::string& text) {
    if (auto server = parseIpAddress(text)) return *server;
    throw std::runtime_error("invalid DNS server " + shown(text));
}

// A server as resolved tells it back: its family and its address's bytes.
std::pair<int, std::string> reported(const Server& server) {
    return {server.family, std::string(reinterpret_cast<const char*>(server.bytes.data()),
                                       server.family == AF_INET ? 4 : 16)};
}

// Gives the link these servers, domains (with whether each only routes names) and default-route
// flag, each call replacing what the link had.
void setLink(Bus& bus, int index, const std::vector<Server>& servers,
             const std::vector<std::pair<std::string, bool>>& domains, bool defaultRoute) {
    bus.call("SetLinkDNS", index, [&](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "(iay)");
        for (const auto& server : servers) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iay");
            if (r >= 0) r = sd_bus_message_append(m, "i", server.family);
            if (r >= 0)
                r = sd_bus_message_append_array(m, 'y', server.bytes.data(),
                                                server.family == AF_INET ? 4 : 16);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    });
    bus.call("SetLinkDomains", index, [&](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "(sb)");
        for (const auto& [name, routingOnly] : domains)
            if (r >= 0) r = sd_bus_message_append(m, "(sb)", name.c_str(), routingOnly ? 1 : 0);
        return r < 0 ? r : sd_bus_message_close_container(m);
    });
    bus.call("SetLinkDefaultRoute", index,
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "b", defaultRoute ? 1 : 0); });
}

} // namespace

std::optional<LinkDns> ResolvedDnsConfigurator::linkBefore(const std::string& interfaceName) {
    const int index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (index == 0) throw std::runtime_error("no device " + interfaceName + " for its DNS servers");
    Bus bus(busAddress_);
    auto before = bus.linkDns(index);
    if (!before)
        throw std::runtime_error("systemd-resolved does not tell the DNS settings of " + interfaceName);
    before_ = before;
    beforeLink_ = interfaceName;
    return before;
}

void ResolvedDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    std::vector<Server> servers;
    for (const auto& text : dns.servers)
        servers.push_back(serverOf(text));
    // Match domains route names to the link only; search domains are also appended to short names.
    std::vector<std::pair<std::string, bool>> domains;
    bool everything = false;
    if (dns.matchDomains)
        for (const auto& domain : *dns.matchDomains) {
            everything = everything || domain.empty();
            domains.emplace_back(domain.empty() ? "." : domain, true);
        }
    for (const auto& domain : dns.searchDomains)
        if (!domain.empty()) domains.emplace_back(domain, false);
    for (const auto& [name, routingOnly] : domains)
        if (name != "." && !isDomainName(name)) throw std::runtime_error("invalid DNS domain " + shown(name));

    const int index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (index == 0) throw std::runtime_error("no device " + interfaceName + " for its DNS servers");
    // What the link has of its own goes back at the revert, exactly.
    if (!before_ || beforeLink_ != interfaceName) linkBefore(interfaceName);
    Bus bus(busAddress_);
    interface_ = interfaceName;
    servers_.clear();
    for (const auto& server : servers)
        servers_.push_back(reported(server));
    setLink(bus, index, servers, domains, everything);
}

void ResolvedDnsConfigurator::adoptServers(const std::vector<std::string>& servers) {
    // The record holds plain addresses only; one that is not leaves the link unchecked, as before.
    std::vector<std::pair<int, std::string>> written;
    for (const auto& text : servers) {
        const auto server = parseIpAddress(text);
        if (!server) return;
        written.push_back(reported(*server));
    }
    servers_ = std::move(written);
}

void ResolvedDnsConfigurator::revert() {
    const auto before = std::exchange(before_, std::nullopt);
    beforeLink_.clear();
    if (interface_.empty()) return;
    // A link that is gone took its settings with it.
    const int index = static_cast<int>(if_nametoindex(interface_.c_str()));
    const std::string link = std::exchange(interface_, {});
    const auto written = std::exchange(servers_, {});
    if (index == 0) return;
    try {
        Bus bus(busAddress_);
        // Known in the process that applied them, and in one that took over a record of them; an
        // older record does not tell them.
        if (!written.empty()) {
            const auto now = bus.linkServers(index);
            if (now && *now != written) {
                note("kept the DNS servers of " + link + " as they are: they were set since the tunnel's");
                return;
            }
        }
        // A link with settings of its own (the uplink, where the tunnel has no device) gets them
        // back as they were; one without any is reverted.
        if (before && !before->empty()) {
            std::vector<Server> servers;
            for (const auto& text : before->servers)
                servers.push_back(serverOf(text));
            setLink(bus, index, servers, before->domains, before->defaultRoute);
            note("put the DNS settings of " + link + " back as they were");
            return;
        }
        bus.call("RevertLink", index, nullptr);
    } catch (const std::runtime_error&) {
        // resolved gone as well: nothing of ours is left in it
    }
}

std::vector<std::string> ResolvedDnsConfigurator::namedServers() const {
    std::vector<std::string> out;
    try {
        Bus bus(busAddress_);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_get_property(bus.bus, kResolved, kResolvedPath, kResolvedManager, "DNS", &error,
                                    &reply, "a(iiay)");
        if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(iiay)");
        while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiay")) > 0) {
            int index = 0, family = 0;
            const void* bytes = nullptr;
            size_t size = 0;
            char text[INET6_ADDRSTRLEN] = {};
            if ((r = sd_bus_message_read(reply, "ii", &index, &family)) >= 0 &&
                (r = sd_bus_message_read_array(reply, 'y', &bytes, &size)) >= 0 &&
                size == (family == AF_INET ? 4u : 16u) && inet_ntop(family, bytes, text, sizeof text))
                out.emplace_back(text);
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    } catch (const std::runtime_error&) {
        // resolved gone: it names nothing
    }
    return out;
}

std::vector<std::string> fileServers(const std::string& path) {
    std::string text;
    try {
        text = readFile(path);
    } catch (const std::runtime_error&) {
        return {};
    }
    std::vector<std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, server;
        if (words >> keyword >> server && keyword == "nameserver") out.push_back(server);
    }
    return out;
}

bool systemdResolvedRunning(const std::string& socketPath) {
    // The socket file outlives a resolved that was stopped: only one that answers counts.
    try {
        ipc::UnixSocket::connectTo(socketPath);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace vorka::net
