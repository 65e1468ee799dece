#include "platform/net/ResolverWriterClient.h"

#include "platform/ipc/JsonLine.h"
#include "platform/ipc/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vorka::net {

namespace {

void checkInterface(const std::string& name) {
    if (!validInterfaceName(name)) throw std::invalid_argument("not a device name");
}

std::string_view opOf(ResolverRequest::Kind kind) {
    switch (kind) {
    case ResolverRequest::Kind::apply:
        return "apply";
    case ResolverRequest::Kind::adopt:
        return "adopt";
    case ResolverRequest::Kind::revert:
        break;
    }
    return "revert";
}

// A list of texts each of which `valid` takes; throws std::invalid_argument otherwise.
std::vector<std::string> textsOf(const ipc::Json& list, bool (*valid)(const std::string&), const char* what) {
    if (!list.is_array()) throw std::invalid_argument(std::string("not a list of ") + what);
    std::vector<std::string> texts;
    for (const auto& item : list) {
        if (!item.is_string() || !valid(item.get<std::string>()))
            throw std::invalid_argument(std::string("not a ") + what);
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

} // namespace

std::string encodeResolverRequest(const ResolverRequest& request) {
    ipc::Json fields = ipc::Json::object();
    if (request.kind != ResolverRequest::Kind::revert) {
        checkInterface(request.interfaceName);
        fields["interface"] = request.interfaceName;
    }
    if (request.kind == ResolverRequest::Kind::apply) {
        auto& servers = fields["servers"] = ipc::Json::array();
        for (const auto& server : request.dns.servers) {
            if (!isDnsServerAddress(server)) throw std::invalid_argument("invalid DNS server");
            servers.push_back(server);
        }
        auto& search = fields["search"] = ipc::Json::array();
        for (const auto& domain : request.dns.searchDomains) {
            if (domain.empty()) continue;
            if (!isDomainName(domain)) throw std::invalid_argument("invalid search domain");
            search.push_back(domain);
        }
    }
    const std::string line = ipc::line(ipc::request(1, opOf(request.kind), std::move(fields)));
    if (line.size() > kResolverRequestLimit) throw std::invalid_argument("too long");
    return line;
}

ResolverRequest parseResolverRequest(const std::string& line) {
    if (line.size() + 1 > kResolverRequestLimit) throw std::invalid_argument("request too long");
    const auto read = ipc::readRequest(line);
    if (read.op.empty()) throw std::invalid_argument(read.error.empty() ? "not a request" : read.error);
    ResolverRequest request;
    // Exactly the fields of its operation: anything more is not from vpnd.
    std::size_t fields = 2;
    if (read.op == "revert") {
        request.kind = ResolverRequest::Kind::revert;
    } else if (read.op == "adopt" || read.op == "apply") {
        const auto name = read.body.find("interface");
        if (name == read.body.end() || !name->is_string()) throw std::invalid_argument("no device name");
        request.interfaceName = name->get<std::string>();
        checkInterface(request.interfaceName);
        ++fields;
        request.kind = ResolverRequest::Kind::adopt;
    } else {
        throw std::invalid_argument("unknown request");
    }
    if (read.op == "apply") {
        request.kind = ResolverRequest::Kind::apply;
        request.dns.servers =
            textsOf(read.body.value("servers", ipc::Json()), isDnsServerAddress, "server address");
        request.dns.searchDomains =
            textsOf(read.body.value("search", ipc::Json()), isDomainName, "search domain");
        fields += 2;
    }
    if (read.body.size() != fields) throw std::invalid_argument("unknown fields in the request");
    return request;
}

ResolverWriterClient::ResolverWriterClient(std::string socketPath, std::chrono::milliseconds timeout)
    : socketPath_(std::move(socketPath)), timeout_(timeout) {}

void ResolverWriterClient::apply(const std::string& interfaceName, const DNSSettings& dns) {
    // Only what the file holds is sent: any push, however large, fits the request.
    ask({ResolverRequest::Kind::apply, interfaceName,
         ResolvConfDnsConfigurator::heldInFile(dns, [this](const std::string& text) { note(text); })});
}

void ResolverWriterClient::revert() {
    // A file an earlier vpnd wrote is the writer's to restore once told whose it was.
    if (const auto adopted = std::exchange(adopted_, {}); !adopted.empty())
        ask({ResolverRequest::Kind::adopt, adopted, {}});
    // A writer killed in the midst of it leaves the rest to the next one, which its socket starts:
    // asked once more, so that the revert, and the record of it, is finished now.
    try {
        ask({ResolverRequest::Kind::revert, {}, {}});
    } catch (const NoAnswer&) {
        ask({ResolverRequest::Kind::revert, {}, {}});
    }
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
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    const auto left = [&] {
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(ms.count(), 0));
    };
    // A Unix socket whose backlog is full refuses a non-blocking connect (EAGAIN) and has no
    // readiness to wait for: tried again a little later until the time is up.
    ipc::UnixSocket socket;
    for (;;) {
        try {
            socket = ipc::UnixSocket::connectTo(socketPath_, ipc::UnixSocket::Blocking::no);
            break;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::resource_unavailable_try_again || left() == 0)
                throw failed(std::string("does not answer: ") + e.code().message());
        }
        ::poll(nullptr, 0, std::min(left(), 20));
    }
    const int fd = socket.fd();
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
        if (n <= 0) throw NoAnswer(failed("closed the connection without an answer"));
        answer.append(buffer, static_cast<size_t>(n));
    }
    const auto reply = ipc::readReply(answer.substr(0, answer.find('\n')));
    if (!reply || reply->id != 1) throw failed("gave an answer it should not");
    if (!reply->ok) throw std::runtime_error(reply->message);
}

} // namespace vorka::net
