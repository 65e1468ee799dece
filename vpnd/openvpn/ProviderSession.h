#pragma once

#include "platform/log/Log.h"
#include "platform/netext/LineBuffer.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/EventLoop.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// One run of the provider program: the child process and its socketpair. Lives on the loop;
// tells its owner what the provider does through the callbacks and, once, that it has ended.
class ProviderSession {
public:
    struct Callbacks {
        std::function<void(std::optional<std::string> error)> startCompleted;
        std::function<void(bool)> setReasserting;
        // refused: the provider cannot use the configuration it was given; a retry would fail alike.
        // failure: what kind of failure the provider says it was; none from an older provider.
        std::function<void(std::optional<std::string> error, bool refused,
                           std::optional<netext::FailureKind> failure)>
            cancelTunnel;
        // Settings, or null to revert; returns an error text, none on success.
        std::function<std::optional<netext::ConnectionFailure>(const nlohmann::json& settings)>
            setNetworkSettings;
        // The process is gone and reaped; called once, as the last callback.
        std::function<void()> ended;
    };
    using MessageAnswer = std::function<void(std::optional<std::string> bytes)>;

    // Starts the program with `arguments` after the channel's; throws std::system_error when it
    // cannot be started.
    ProviderSession(EventLoop& loop, const std::string& program, std::vector<std::string> arguments,
                    std::size_t messageLimit, Clock::Duration grace, Callbacks callbacks,
                    log::Logger& logger);
    ~ProviderSession();
    ProviderSession(const ProviderSession&) = delete;
    ProviderSession& operator=(const ProviderSession&) = delete;

    pid_t pid() const { return pid_; }
    // App messages sent and not yet answered, and their bytes.
    std::size_t pendingMessages() const { return messages_.size(); }
    std::size_t pendingBytes() const { return pendingBytes_; }

    void start(const netext::provider::StartRequest& start);
    // Answers with none when the provider does not answer in time or goes away.
    void sendAppMessage(const std::string& bytes, Clock::Duration timeout, MessageAnswer answer);
    // Asks the provider to stop; kills it when it is still there after the grace period.
    void stop(netext::provider::StopReason reason);
    void kill();
    // Tell the provider that the system is about to sleep or has woken up; a stopping one is spared.
    void sleep();
    void wake();

private:
    void read();
    void handle(const nlohmann::json& message);
    void closeChannel();
    void lingerThenKill();
    void reap();
    void send(const nlohmann::json& message);

    EventLoop& loop_;
    Callbacks callbacks_;
    log::Logger& logger_;
    log::CategoryLogger providerLog_{logger_, "vpnd.provider"};
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int channel_ = -1;
    netext::LineBuffer in_;
    long long nextId_ = 1;
    std::optional<long long> startId_;
    struct Pending {
        MessageAnswer answer;
        EventLoop::TimerId timer;
        std::size_t bytes = 0;
    };
    // Each message's answer is taken out here, so the count of bytes follows every way out.
    MessageAnswer takeAnswer(std::map<long long, Pending>::iterator it);
    std::map<long long, Pending> messages_;
    std::size_t pendingBytes_ = 0;
    Clock::Duration grace_;
    EventLoop::TimerId killTimer_ = 0;
    bool stopping_ = false;
    bool writeClosed_ = false; // the provider hung up: its channel is only read from now on
    bool ended_ = false;
};

} // namespace vorka::vpnd
