#pragma once

#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/work/Jobs.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vorka::netext {

class VpndClient;

// Starts and stops the vpnd service unit. Behind an interface so tests never touch systemd.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // Each returns whether the service manager did it.
    virtual bool startService() = 0;
    virtual bool stopService() = 0;
    virtual bool restartService() = 0;
};

// "systemctl <verb> <unit>", run directly (no shell, no search of PATH).
class SystemdServiceControl final : public ServiceControl {
public:
    explicit SystemdServiceControl(std::string unit, std::string program = "/usr/bin/systemctl");
    bool startService() override;
    bool stopService() override;
    bool restartService() override;

private:
    bool run(const char* verb);
    std::string unit_;
    std::string program_;
};

// What the app shows when the service cannot be started for the user: the stand-in for the
// security pane of the system settings.
extern const char* const kEnableServiceHint;

// Activation and deactivation of the tunnel side. Here the provider runs under vorka-vpnd, so
// activating means finding vpnd answering its version: answered and current -> finished; not
// running -> start the unit, and when that cannot be done -> needs the user's approval;
// answered but older -> replaced by a restart. Requests return at once and run on the executor
// the program hands in; every "[Systemextension] " line is written whatever the debug flag.
class SystemExtensionRequests {
public:
    struct Options {
        std::string socketPath;
        // The connection the probes ask over, the program's own; none: one kept for these requests.
        std::shared_ptr<VpndClient> client{};
        // After starting the unit, how often and how long to look for the socket.
        std::chrono::milliseconds retryInterval{200};
        int retries = 15;
    };

    SystemExtensionRequests(Options options, ServiceControl& service, log::Logger& logger, Clock& clock,
                            work::Executor& executor);
    // Stops the requests under way (their vpnd calls and pauses end with the token) and waits for them.
    ~SystemExtensionRequests();

    // bundleIdentifier: the app's; empty means none, and nothing happens.
    void installSystemExtension(const std::string& bundleIdentifier);
    void uninstallSystemExtension(const std::string& bundleIdentifier);

    bool isLaunchSysex() const { return launched_.load(); }
    // Called (on the executor's thread) when the user has to enable the service.
    void setApprovalHandler(std::function<void(const std::string& hint)> handler);
    // Blocks until every submitted request has answered.
    void waitForRequests();

private:
    enum class Probe { current, older, unreachable, refused, failed };
    Probe probe(std::stop_token token, std::string& error);
    void activate(std::stop_token token, const std::string& extension);
    void deactivate(const std::string& extension);
    void finished();
    void needsApproval(const std::string& extension);
    void failed(const std::string& error);
    void line(log::Level level, const std::string& text);
    void submit(std::function<void(std::stop_token)> work);

    Options options_;
    std::shared_ptr<VpndClient> client_;
    ServiceControl& service_;
    log::Logger& logger_;
    Clock& clock_;
    std::atomic<bool> launched_{false};
    std::mutex mutex_;
    std::function<void(const std::string&)> approvalHandler_;
    work::Jobs requests_; // last: stopped and waited for first
};

} // namespace vorka::netext
