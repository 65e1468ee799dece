#include "vpnd/openvpn/ProviderSession.h"

#include "platform/crypto/Base64.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/process/ChildProcess.h"
#include "platform/text/JsonReader.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vpnd {

using nlohmann::json;
namespace provider = netext::provider;

namespace {
// The network settings of a large push (the up helper takes 4 MiB of them) come in one message.
constexpr std::size_t kProviderMessageLimit = 8 * 1024 * 1024;
} // namespace

ProviderSession::ProviderSession(EventLoop& loop, const std::string& program,
                                 std::vector<std::string> arguments, std::size_t messageLimit,
                                 Clock::Duration grace, Callbacks callbacks, log::Logger& logger)
    : loop_(loop), callbacks_(std::move(callbacks)), logger_(logger),
      in_(std::max(messageLimit, kProviderMessageLimit)), grace_(grace) {
    auto [ours, theirs] = ipc::UnixSocket::pair();
    // The provider never outlives the daemon that owns its tunnel, and starts with no signal
    // blocked or ignored whatever this daemon does with its own.
    arguments.insert(arguments.begin(),
                     {program, std::string(provider::kFdArgument), std::to_string(provider::kChildFd)});
    const process::Child child =
        process::spawn({std::move(arguments), std::nullopt, {{provider::kChildFd, theirs.fd()}}});
    theirs.reset();
    // The loop serves ready descriptors in the order of their numbers: with the channel above
    // the pidfd, an exit and last words seen in one wake-up are always taken exit first, by
    // reap, which reads what is left. Otherwise that path would be taken only when another
    // thread happened to free a lower number meanwhile.
    if (const int above = ::fcntl(ours.fd(), F_DUPFD_CLOEXEC, child.pidFd + 1); above >= 0)
        ours = ipc::UnixSocket(above);
    pid_ = child.pid;
    pidFd_ = child.pidFd;
    channel_ = ours.release();
    ::fcntl(channel_, F_SETFL, ::fcntl(channel_, F_GETFL) | O_NONBLOCK);
    loop_.watch(channel_, POLLIN, [this](short) { read(); });
    loop_.watch(pidFd_, POLLIN, [this](short) { reap(); });
}

ProviderSession::~ProviderSession() {
    if (!ended_) {
        // Owner gives up on it: make sure nothing is left running.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeChannel();
    if (pidFd_ >= 0) {
        loop_.unwatch(pidFd_);
        ::close(pidFd_);
    }
    if (killTimer_) loop_.cancel(killTimer_);
    for (auto& [id, pending] : messages_)
        loop_.cancel(pending.timer);
}

void ProviderSession::send(const json& message) {
    if (channel_ < 0 || writeClosed_) return;
    // Small messages over a local socketpair; a provider that does not read them is stopped by
    // its owner's time-outs, so a failed or short send just closes the channel.
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::send(channel_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{channel_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0) continue;
        }
        if (n <= 0) {
            // A provider that hung up or is on its way out is no fault: its end is reaped and
            // reported all the same.
            const bool hungUp = n < 0 && (errno == EPIPE || errno == ECONNRESET);
            if (hungUp || stopping_)
                providerLog_.info("provider channel closed by the provider");
            else
                providerLog_.error("provider channel broken");
            // What it sent before it went (a refusal, say) is still read: only writing ends here.
            writeClosed_ = true;
            ::shutdown(channel_, SHUT_WR);
            lingerThenKill();
            return;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

void ProviderSession::start(const provider::StartRequest& start) {
    startId_ = nextId_++;
    send(provider::startRequest(*startId_, start));
}

void ProviderSession::sendAppMessage(const std::string& bytes, Clock::Duration timeout,
                                     MessageAnswer answer) {
    if (channel_ < 0 || writeClosed_) return answer(std::nullopt);
    const long long id = nextId_++;
    const auto timer = loop_.after(timeout, [this, id] {
        auto it = messages_.find(id);
        if (it == messages_.end()) return;
        takeAnswer(it)(std::nullopt);
    });
    messages_[id] = {std::move(answer), timer, bytes.size()};
    pendingBytes_ += bytes.size();
    json message = provider::request(id, provider::op::appMessage);
    message["data"] = crypto::base64Encode(bytes);
    send(message);
}

void ProviderSession::stop(provider::StopReason reason) {
    if (stopping_ || ended_) return;
    stopping_ = true;
    json message = provider::request(nextId_++, provider::op::stop);
    message["reason"] = static_cast<int>(reason);
    send(message);
    killTimer_ = loop_.after(grace_, [this] {
        killTimer_ = 0;
        providerLog_.error("provider did not stop in time; killed");
        kill();
    });
}

void ProviderSession::kill() {
    if (!ended_) ::kill(pid_, SIGKILL);
}

void ProviderSession::sleep() {
    if (!stopping_ && !ended_) send(provider::notification(provider::op::sleep));
}

void ProviderSession::wake() {
    if (!stopping_ && !ended_) send(provider::notification(provider::op::wake));
}

void ProviderSession::read() {
    char buffer[16384];
    for (;;) {
        if (channel_ < 0) return;
        const ssize_t n = ::recv(channel_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            closeChannel();
            return;
        }
        in_.append(std::string_view(buffer, static_cast<size_t>(n)));
        std::string line;
        for (;;) {
            const auto next = in_.next(line);
            if (next == netext::LineBuffer::Next::none) break;
            if (next == netext::LineBuffer::Next::oversized) {
                providerLog_.error("oversized message from provider dropped");
                continue;
            }
            const auto read = text::readJson(line);
            const json& message = read.value;
            if (!message.is_object()) {
                providerLog_.error("malformed message from provider dropped" +
                                   (read.error.empty() ? std::string() : ": " + read.error));
                continue;
            }
            try {
                handle(message);
            } catch (const json::exception& e) {
                providerLog_.error(std::string("bad message from provider: ") + e.what());
            }
            if (channel_ < 0 || ended_) return;
        }
    }
}

ProviderSession::MessageAnswer ProviderSession::takeAnswer(std::map<long long, Pending>::iterator it) {
    auto answer = std::move(it->second.answer);
    pendingBytes_ -= it->second.bytes;
    messages_.erase(it);
    return answer;
}

void ProviderSession::handle(const json& message) {
    if (message.contains("reply")) {
        const long long id = provider::idOf(message, "reply");
        if (startId_ && id == *startId_) {
            startId_.reset();
            callbacks_.startCompleted(provider::optionalText(message, "error"));
            return;
        }
        auto it = messages_.find(id);
        if (it == messages_.end()) return; // late answer or the stop's: nobody waits for it
        loop_.cancel(it->second.timer);
        auto answer = takeAnswer(it);
        std::optional<std::string> bytes;
        if (auto data = message.find("data"); data != message.end() && data->is_string())
            bytes = crypto::base64Decode(data->get<std::string>());
        answer(bytes);
        return;
    }
    const std::string op = message.at("op").get<std::string>();
    if (op == provider::op::setReasserting) {
        callbacks_.setReasserting(message.at("value").get<bool>());
    } else if (op == provider::op::cancelTunnel) {
        const auto refused = message.find("refused");
        const auto kind = provider::optionalText(message, "failure");
        callbacks_.cancelTunnel(provider::optionalText(message, "error"),
                                refused != message.end() && refused->is_boolean() && refused->get<bool>(),
                                kind ? std::optional(netext::failureKindOf(*kind)) : std::nullopt);
    } else if (op == provider::op::setTunnelNetworkSettings) {
        const long long id = provider::idOf(message, "id");
        const auto error = callbacks_.setNetworkSettings(message.at("settings"));
        json answer = provider::reply(id);
        answer["error"] = error ? json(error->reason) : json(nullptr);
        if (error) answer["failure"] = netext::failureKindName(error->kind);
        send(answer);
    } else {
        providerLog_.error("unknown message from provider: " + op);
        if (message.contains("id")) {
            json answer = provider::reply(provider::idOf(message, "id"));
            answer["error"] = "unknown operation";
            send(answer);
        }
    }
}

void ProviderSession::closeChannel() {
    if (channel_ < 0) return;
    loop_.unwatch(channel_);
    ::close(channel_);
    channel_ = -1;
    // Nobody will answer any more.
    auto pending = std::move(messages_);
    messages_.clear();
    pendingBytes_ = 0;
    for (auto& [id, p] : pending) {
        loop_.cancel(p.timer);
        p.answer(std::nullopt);
    }
    lingerThenKill();
}

void ProviderSession::lingerThenKill() {
    // A provider that hangs up but lingers is stopped like any other.
    if (!ended_ && !stopping_) {
        stopping_ = true;
        killTimer_ = loop_.after(grace_, [this] {
            killTimer_ = 0;
            kill();
        });
    }
}

void ProviderSession::reap() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
    // Its last words may still wait in the channel when its end is seen first.
    read();
    ended_ = true;
    loop_.unwatch(pidFd_);
    closeChannel();
    if (killTimer_) {
        loop_.cancel(killTimer_);
        killTimer_ = 0;
    }
    if (WIFSIGNALED(status))
        providerLog_.info("provider ended by signal " + std::to_string(WTERMSIG(status)));
    auto ended = std::move(callbacks_.ended);
    ended(); // may destroy this session
}

} // namespace vorka::vpnd
