/*
 * Runs vpnd's core inside the test process, with its event loop on a thread of its own. The
 * constructor sets up the fake providers' control socket, lays the caller's options over defaults
 * suited to tests and builds the core from them. Sleep and wake calls are posted to the loop, and
 * teardown stops the loop before the control socket goes.
 */
#include "InProcessVpnd.h"

#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/Options.h"
#include "vpnd/ProfileStore.h"
#include "vpnd/Server.h"
#include "vpnd/SleepMonitor.h"
#include "vpnd/openvpn/HandoffFolders.h"
#include "vpnd/openvpn/TunnelProfiles.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vorka::test {

namespace {
// Stands in for logind: hands the announcements to the loop like the bus would.
class FakeSleepMonitor final : public vpnd::SleepMonitor {
public:
    FakeSleepMonitor(vpnd::LoopPoster& poster, Callbacks callbacks)
        : poster_(poster), callbacks_(std::move(callbacks)) {}
    // Called on the test's thread; posting makes the callback run on the loop's thread, where the
    // tunnels are used.
    void sleep() { poster_.post(callbacks_.aboutToSleep); }
    void wake() { poster_.post(callbacks_.wokeUp); }

private:
    vpnd::LoopPoster& poster_;
    Callbacks callbacks_;
};
} // namespace

struct InProcessVpnd::Core {
    explicit Core(const vpnd::DaemonOptions& options)
        : store(options.stateDirectory, logger), server(loop, options.server, logger),
          tunnels(
              loop, server, users, store, options.tunnel,
              [this, record = options.settingsRecord] {
                  // The tunnels get recording configurators whatever the options say, writing to
                  // the path given by --settings-record.
                  return std::make_unique<vpnd::RecordingNetworkConfigurator>(logger, record);
              },
              logger),
          handoff(server, options.tunnel.system.handoffParent, logger), poster(loop),
          sleep(poster, {[this] { tunnels.aboutToSleep(); }, [this] { tunnels.wokeUp(); }}) {
        // Listening starts before the thread, so a test can connect as soon as the constructor
        // returns.
        server.listen();
        thread = std::thread([this] { loop.run(); });
    }
    ~Core() {
        // Posted so that quit runs on the loop's own thread. The join must come before the members
        // are destroyed, as the loop still uses them until then.
        poster.post([this] { loop.quit(); });
        thread.join();
    }

    log::Logger& logger = log::Logger::shared();
    vpnd::EventLoop loop{Clock::system()};
    vpnd::ProfileStore store;
    vpnd::Server server;
    vpnd::ActiveUsers users;
    vpnd::TunnelProfiles tunnels;
    vpnd::HandoffFolders handoff;
    vpnd::LoopPoster poster;
    FakeSleepMonitor sleep;
    // Last, because the loop it runs reaches the members above.
    std::thread thread;
};

InProcessVpnd::InProcessVpnd(std::map<std::string, std::string> options) {
    control_ = std::make_unique<FakeProviderControl>(dir_ + "/control.sock");
    // The providers are children of this process and find the control socket here.
    ::setenv("VORKA_FAKE_PROVIDER_CONTROL", control_->path().c_str(), 1);
    std::map<std::string, std::string> all = {{"--socket", dir_ + "/vpnd.sock"},
                                              {"--state-dir", dir_ + "/state"},
                                              {"--provider", FAKE_PROVIDER_PATH},
                                              {"--group", "nogroup"},
                                              {"--stop-grace-ms", "300"},
                                              {"--message-timeout-ms", "300"},
                                              {"--settings-record", dir_ + "/settings.record"},
                                              {"--config", dir_ + "/vpnd.conf"},
                                              {"--handoff-dir", dir_ + "/handoff"},
                                              {"--api-base-url", "https://127.0.0.1:9"}};
    // The caller's value replaces the default of the same name: {"--stop-grace-ms", "50"} gives 50
    // instead of 300 and leaves the rest alone.
    for (auto& [k, v] : options)
        all[k] = v;
    std::vector<std::string> arguments;
    // Flattened to name, value, name, value; the map guarantees that each option is passed once.
    for (auto& [k, v] : all) {
        arguments.push_back(k);
        arguments.push_back(v);
    }
    core_ = std::make_unique<Core>(vpnd::parseOptions(arguments));
}

InProcessVpnd::~InProcessVpnd() {
    // The core goes first, so its loop has ended while the control socket its providers report to
    // is still there.
    core_.reset();
    control_.reset();
}

std::string InProcessVpnd::socketPath() const {
    // Must match the default for --socket in the constructor.
    return dir_ + "/vpnd.sock";
}

std::unique_ptr<FakeProvider> InProcessVpnd::nextProvider(std::chrono::milliseconds timeout) {
    return control_->next(timeout);
}

void InProcessVpnd::systemSleeps() {
    core_->sleep.sleep();
}

void InProcessVpnd::systemWakes() {
    core_->sleep.wake();
}

} // namespace vorka::test
