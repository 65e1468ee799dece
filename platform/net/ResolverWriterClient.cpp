#include "platform/net/ResolverWriterClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace vorka::net {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t space = line.find(' ', start);
        out.push_back(line.substr(start, space - start));
        if (space == std::string::npos) return out;
        start = space + 1;
    }
}

void checkInterface(const std::string& name) {
    if (!validInterfaceName(name)) throw std::invalid_argument("not a device name");
}
} // namespace

std::string encodeResolverRequest(const ResolverRequest& request) {
    std::string line;
    switch (request.kind) {
    case ResolverRequest::Kind::revert:
        line = "revert";
        break;
    case ResolverRequest::Kind::adopt:
        checkInterface(request.interfaceName);
        line = "adopt " + request.interfaceName;
        break;
    case ResolverRequest::Kind::apply:
        checkInterface(request.interfaceName);
        line = "apply " + request.interfaceName;
        for (const auto& server : request.dns.servers) {
            if (!isDnsServerAddress(server)) throw std::invalid_argument("invalid DNS server");
            line += " server=" + server;
        }
        for (const auto& domain : request.dns.searchDomains) {
            if (domain.empty()) continue;
            if (!isDomainName(domain)) throw std::invalid_argument("invalid search domain");
            line += " search=" + domain;
        }
        break;
    }
    if (line.size() + 1 > kResolverRequestLimit) throw std::invalid_argument("too long");
    return line + "\n";
}

ResolverRequest parseResolverRequest(const std::string& line) {
    if (line.size() + 1 > kResolverRequestLimit) throw std::invalid_argument("request too long");
    const auto items = words(line);
    ResolverRequest request;
    if (items[0] == "revert" && items.size() == 1) return request;
    if (items.size() < 2) throw std::invalid_argument("unknown request");
    checkInterface(items[1]);
    request.interfaceName = items[1];
    if (items[0] == "adopt" && items.size() == 2) {
        request.kind = ResolverRequest::Kind::adopt;
        return request;
    }
    if (items[0] != "apply") throw std::invalid_argument("unknown request");
    request.kind = ResolverRequest::Kind::apply;
    for (size_t i = 2; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.rfind("server=", 0) == 0 && isDnsServerAddress(item.substr(7)))
            request.dns.servers.push_back(item.substr(7));
        else if (item.rfind("search=", 0) == 0 && isDomainName(item.substr(7)))
            request.dns.searchDomains.push_back(item.substr(7));
        else
            throw std::invalid_argument("not a server address or search domain");
    }
    return request;
}

ResolverWriterClient::ResolverWriterClient(std::string socketPath, std::chrono::milliseconds timeout)
    : socketPath_(std::move(socketPath)), timeout_(timeout) {}

void ResolverWriterClient::apply(const std::string& interfaceName, const DNSSettings& dns) {
    ResolverRequest request{ResolverRequest::Kind::apply, interfaceName, dns};
    ask(request);
}

void ResolverWriterClient::revert() {
    // A file an earlier vpnd wrote is the writer's to restore once told whose it was.
    if (const auto adopted = std::exchange(adopted_, {}); !adopted.empty())
        ask({ResolverRequest::Kind::adopt, adopted, {}});
    ask({ResolverRequest::Kind::revert, {}, {}});
}

void ResolverWriterClient::adopt(const std::string& interfaceName) {
    // Only a record's device name reaches here; the writer is told at revert, not before.
    adopted_ = interfaceName;
}

void ResolverWriterClient::ask(const ResolverRequest& request) const {
    std::string line;
    try {
        line = encodeResolverRequest(request);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("cannot ask the resolver writer: ") + e.what());
    }
    const auto failed = [this](const std::string& what) {
        return std::runtime_error("the resolver writer on " + socketPath_ + " " + what);
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) throw failed("has too long a path");
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw failed(std::string("cannot be reached: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    const auto left = [&] {
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(ms.count(), 0));
    };
    // A Unix socket whose backlog is full refuses a non-blocking connect (EAGAIN) and has no
    // readiness to wait for: tried again a little later until the time is up.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN || left() == 0)
            throw failed(std::string("does not answer: ") + std::strerror(errno));
        ::poll(nullptr, 0, std::min(left(), 20));
    }
    // The request is far smaller than a socket's buffer: it goes at once or not at all.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        throw failed(std::string("cannot be asked: ") + std::strerror(errno));
    std::string answer;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    while (answer.find('\n') == std::string::npos && answer.size() < kResolverRequestLimit) {
        const int ready = ::poll(&p, 1, left());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) throw failed("did not answer in time");
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) throw failed("closed the connection without an answer");
        answer.append(buffer, static_cast<size_t>(n));
    }
    answer = answer.substr(0, answer.find('\n'));
    if (answer == "ok") return;
    if (answer.rfind("error ", 0) == 0) throw std::runtime_error(answer.substr(6));
    throw failed("gave an answer it should not");
}

} // namespace vorka::net
