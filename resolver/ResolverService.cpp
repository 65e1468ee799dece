#include "resolver/ResolverService.h"

#include "platform/net/ResolverWriterClient.h"
#include "platform/netext/VpndProtocol.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorka::resolver {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A request is one short line from a root process: a client that sends nothing is dropped.
constexpr int kRequestTimeoutMilliseconds = 5'000;

// An answer is one line, whatever the error said.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 400))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

} // namespace

ResolverService::ResolverService(std::string filePath, std::string savedPath, int listenFd, net::Notice log)
    : filePath_(std::move(filePath)), file_(filePath_, std::move(savedPath)), listenFd_(listenFd),
      log_(std::move(log)) {
    const size_t slash = filePath_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : filePath_.substr(0, slash);
    fileName_ = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
    file_.onNotice(log_);
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd_ < 0 || stopFd_ < 0) {
        const int error = errno;
        if (inotifyFd_ >= 0) ::close(inotifyFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        ::close(listenFd_);
        errno = error;
        throw systemError("cannot watch " + folder_);
    }
    // Restarted while a tunnel's file is in place: it is held again until vpnd says otherwise.
    try {
        if (file_.resume()) {
            watch(true);
            log_("holding the tunnel's DNS servers in " + filePath_ + " again");
        }
    } catch (const std::exception& e) {
        log_(std::string("cannot hold the tunnel's DNS servers again: ") + e.what());
    }
}

ResolverService::~ResolverService() {
    ::close(listenFd_);
    ::close(inotifyFd_);
    ::close(stopFd_);
}

void ResolverService::stop() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
}

void ResolverService::run(int alsoStopOn) {
    for (;;) {
        pollfd fds[4] = {
            {stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}, {alsoStopOn, POLLIN, 0}};
        if (::poll(fds, alsoStopOn < 0 ? 3 : 4, -1) < 0) {
            if (errno == EINTR) continue;
            throw systemError("cannot wait");
        }
        if (fds[0].revents || (alsoStopOn >= 0 && fds[3].revents)) return;
        // What another program wrote is settled before the next request is served.
        if (fds[2].revents) watchReported();
        if (fds[1].revents) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }
}

void ResolverService::serve(int client) {
    // The socket is the writer's user's alone; a peer of another user is not served all the same.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) return;
    std::string line;
    char buffer[1024];
    pollfd p{client, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (line.size() >= net::kResolverRequestLimit) {
            const std::string answer = "error request too long\n";
            [[maybe_unused]] auto n = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            return;
        }
        const int ready = ::poll(&p, 1, kRequestTimeoutMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        line.append(buffer, static_cast<size_t>(n));
    }
    const std::string answer = handle(line.substr(0, line.find('\n'))) + "\n";
    [[maybe_unused]] auto n = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
}

std::string ResolverService::handle(const std::string& line) {
    try {
        const auto request = net::parseResolverRequest(line);
        switch (request.kind) {
        case net::ResolverRequest::Kind::apply:
            // Watching first: a file written between the two is then seen.
            watch(true);
            file_.apply(request.interfaceName, request.dns);
            log_("wrote the DNS servers of " + request.interfaceName + " to " + filePath_);
            break;
        case net::ResolverRequest::Kind::adopt:
            file_.adopt(request.interfaceName);
            break;
        case net::ResolverRequest::Kind::revert:
            watch(false);
            file_.revert();
            break;
        }
        return "ok";
    } catch (const std::invalid_argument& e) {
        return "error " + oneLine(std::string("refused: ") + e.what());
    } catch (const std::exception& e) {
        return "error " + oneLine(e.what());
    }
}

void ResolverService::watch(bool on) {
    if (on && watchDescriptor_ < 0) {
        watchDescriptor_ = ::inotify_add_watch(inotifyFd_, folder_.c_str(),
                                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                                   IN_MOVED_FROM | IN_ONLYDIR);
        if (watchDescriptor_ < 0) throw systemError("cannot watch " + folder_);
    } else if (!on && watchDescriptor_ >= 0) {
        ::inotify_rm_watch(inotifyFd_, watchDescriptor_);
        watchDescriptor_ = -1;
    }
}

void ResolverService::watchReported() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool touched = false;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd != watchDescriptor_ || event->len == 0 || fileName_ != event->name) continue;
            // A file being written in place is looked at once it is closed; a new link at once.
            if (event->mask & IN_CREATE) {
                struct stat info {};
                if (::lstat(filePath_.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
            }
            touched = true;
        }
    }
    if (!touched || watchDescriptor_ < 0) return;
    try {
        if (file_.reassert())
            log_(filePath_ + " was replaced during the tunnel: wrote the tunnel's DNS servers again; the new "
                             "file comes back at disconnect");
    } catch (const std::exception& e) {
        log_(std::string("cannot put the tunnel's DNS servers back: ") + e.what());
        tellVpnd(std::string("the resolver file was replaced and the tunnel's could not be put back: ") +
                 e.what());
    }
}

void ResolverService::tellVpnd(const std::string& reason) const {
    if (vpndSocket_.empty()) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (vpndSocket_.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, vpndSocket_.data(), vpndSocket_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const nlohmann::json request{{"id", 1}, {"op", netext::op::resolverLost}, {"reason", oneLine(reason)}};
    const std::string line = request.dump() + "\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        log_("cannot tell vorka-vpnd on " + vpndSocket_ + ": " + std::strerror(errno));
    } else {
        // Its answer, or a short wait: vpnd ends the tunnel on its own loop.
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        if (::poll(&p, 1, 2'000) > 0) [[maybe_unused]]
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
    }
    ::close(fd);
}

int listenOn(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw systemError("cannot make a socket");
    ::unlink(path.c_str());
    // Its folder is the writer's own (0700), so nobody reaches it before the mode is set.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        throw systemError("cannot listen on " + path);
    }
    return fd;
}

} // namespace vorka::resolver
