#include "tunnel/provider/ProviderProgram.h"

#include "api/transport/CurlSession.h"
#include "platform/crypto/Base64.h"
#include "platform/log/Log.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/netid/DeviceIdentifier.h"
#include "platform/process/ProgramInfo.h"
#include "platform/text/JsonReader.h"
#include "tunnel/provider/PacketTunnelProvider.h"
#include "tunnel/store/SharedFolder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorka::tunnel {

using nlohmann::json;
namespace protocol = netext::provider;

namespace {

// vpnd's answer to the settings: why they were not applied and whose failure it was. An older vpnd
// tells no kind: its failures were taken as this machine's.
std::optional<SettingsFailure> settingsFailureOf(const json& message) {
    auto error = protocol::optionalText(message, "error");
    if (!error) return std::nullopt;
    const auto kind = protocol::optionalText(message, "failure");
    return SettingsFailure{std::move(*error),
                           kind ? netext::failureKindOf(*kind) : netext::FailureKind::settingsNotApplied};
}

// The provider's side of the vpnd channel.
class VpndChannel final : public ProviderHost {
public:
    explicit VpndChannel(int fd) : fd_(fd) {}

    void send(const json& message) {
        const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::lock_guard lock(writeMutex_);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return; // vpnd is gone; reading notices it
            done += static_cast<std::size_t>(n);
        }
    }

    void setTunnelNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                  SettingsCompletion completion) override {
        long long id = 0;
        {
            std::lock_guard lock(mutex_);
            id = nextId_++;
            if (completion) pending_[id] = std::move(completion);
        }
        json message = protocol::request(id, protocol::op::setTunnelNetworkSettings);
        message["settings"] = settings ? net::toJson(*settings) : json(nullptr);
        send(message);
    }
    void cancelTunnelWithError(std::optional<std::string> error) override {
        json message = protocol::notification(protocol::op::cancelTunnel);
        message["error"] = error ? json(*error) : json(nullptr);
        send(message);
    }
    void cancelTunnelWithFailure(const netext::ConnectionFailure& failure) override {
        json message = protocol::notification(protocol::op::cancelTunnel);
        message["error"] = failure.reason;
        message["failure"] = netext::failureKindName(failure.kind);
        send(message);
    }
    void refuseConfiguration(const std::string& reason) override {
        json message = protocol::notification(protocol::op::cancelTunnel);
        message["error"] = reason;
        message["refused"] = true;
        send(message);
    }
    void setReasserting(bool reasserting) override {
        json message = protocol::notification(protocol::op::setReasserting);
        message["value"] = reasserting;
        send(message);
    }
    void exitProcess(int status) override {
        // A write another thread is in the middle of leaves no temporary behind.
        tunnel::SharedFolder::discardWritesInProgress();
        std::fflush(nullptr);
        ::_exit(status);
    }

    // A reply to one of our requests.
    void answered(long long id, std::optional<SettingsFailure> error) {
        SettingsCompletion completion;
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(id);
            if (it == pending_.end()) return;
            completion = std::move(it->second);
            pending_.erase(it);
        }
        completion(std::move(error));
    }

    // The next line from vpnd; none when the channel closed.
    std::optional<std::string> readLine() {
        for (;;) {
            if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            if (buffer_.size() > maxLine) return std::nullopt;
            char chunk[16384];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    static constexpr std::size_t maxLine = 1024 * 1024;
    int fd_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    long long nextId_ = 1;
    std::map<long long, SettingsCompletion> pending_;
    std::string buffer_;
};

// Waits on a thread of its own for one of `signals` (blocked in every thread, SIGHUP among them)
// and runs `onSignal`. The thread is the watch's: woken with a SIGHUP of its own and joined when the
// watch goes.
class TerminationWatch {
public:
    TerminationWatch(sigset_t signals, std::function<void()> onSignal)
        : thread_([this, signals, onSignal = std::move(onSignal)] {
              int signal = 0;
              while (::sigwait(&signals, &signal) != 0) {
              }
              if (!ending_) onSignal();
          }) {}
    ~TerminationWatch() {
        ending_ = true;
        ::pthread_kill(thread_.native_handle(), SIGHUP);
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::atomic<bool> ending_{false};
    std::jthread thread_;
};

} // namespace

int runProviderProgram(int argc, char** argv, ProviderProgramOptions options) {
    // vpnd starts us with the channel's descriptor and nothing else.
    const std::string usage =
        "usage: vorka-provider " + std::string(protocol::kFdArgument) +
        " N [--openvpn-user NAME]\n"
        "The tunnel provider for OpenVPN profiles. vorka-vpnd starts it with its end of a\n"
        "channel as descriptor N, and it brings openvpn up and down as vorka-vpnd asks;\n"
        "openvpn becomes the user NAME once its device is open. It is not run by hand.\n";
    if (process::answeredInfo(argc, argv, "vorka-provider", usage.c_str(), VORKA_VERSION)) return 0;
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        const bool known = name == protocol::kFdArgument || name == "--openvpn-user";
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "vorka-provider: %s %s\n%s", known ? "no value for" : "unknown option",
                         argv[i], usage.c_str());
            return 2;
        }
        if (name == protocol::kFdArgument) fd = std::atoi(argv[i + 1]);
        ++i;
    }
    if (fd < 0) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    // The journal names our lines after us, not after vorka-vpnd, whose output we share.
    log::Logger::shared().setSink(
        std::make_shared<log::SystemSink>(std::filesystem::path(argv[0]).filename().string()));
    std::signal(SIGPIPE, SIG_IGN);
    // A termination signal takes the stop path, which ends openvpn and removes its files; blocked
    // before any thread starts, so that only the waiting thread sees it.
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&termination, signal);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    VpndChannel channel(fd);
    api::APIManager apiManager;
    PacketTunnelProvider provider(PacketTunnelProvider::Environment{
        channel,
        apiManager,
        api::CurlSession::shared(),
        options.makeAdapter,
        options.makeReachability(),
        [] { return netid::macAddress(); },
        options.bundleIdentifier,
    });

    TerminationWatch watch(termination, [&provider] {
        provider.stopTunnel(0, {}); // leaves the process
    });

    std::jthread start;
    while (const auto line = channel.readLine()) {
        const json message = text::readJson(*line).value;
        if (!message.is_object()) continue;
        try {
            if (message.contains("reply")) {
                channel.answered(protocol::idOf(message, "reply"), settingsFailureOf(message));
                continue;
            }
            const std::string op = message.at("op").get<std::string>();
            const long long id = message.contains("id") ? protocol::idOf(message, "id") : 0;
            if (op == protocol::op::start) {
                if (start.joinable()) continue; // one start per process
                const auto request = protocol::parseStartRequest(message);
                ProtocolConfiguration configuration{request.providerConfiguration, request.serverAddress,
                                                    request.profileOwner,          request.apiBaseURL,
                                                    request.handoffFolder,         request.onDemand};
                start = std::jthread([&provider, &channel, configuration, id](std::stop_token stop) {
                    // The start completes once the tunnel carries traffic, so that "connected"
                    // means just that.
                    auto error = provider.startTunnel(configuration, stop);
                    if (!error) error = provider.waitForSession(stop);
                    json reply = protocol::reply(id);
                    reply["error"] = error ? json(*error) : json(nullptr);
                    channel.send(reply);
                });
            } else if (op == protocol::op::appMessage) {
                std::optional<std::string> bytes;
                if (auto data = message.find("data"); data != message.end() && data->is_string())
                    bytes = crypto::base64Decode(data->get<std::string>());
                const auto answer = bytes ? provider.handleAppMessage(*bytes) : std::nullopt;
                json reply = protocol::reply(id);
                reply["data"] = answer ? json(crypto::base64Encode(*answer)) : json(nullptr);
                channel.send(reply);
            } else if (op == protocol::op::stop) {
                provider.stopTunnel(text::wholeNumber<int>(message.value("reason", json(0))).value_or(0),
                                    [&channel, id] { channel.send(protocol::reply(id)); });
            } else if (op == protocol::op::sleep) {
                provider.sleep({});
            } else if (op == protocol::op::wake) {
                provider.wake();
            }
        } catch (const json::exception&) {
            // A message we cannot read changes nothing.
        }
    }
    // vpnd went away: nobody can apply or revert settings for us any more.
    provider.stopTunnel(0, {});
    return 0;
}

} // namespace vorka::tunnel
