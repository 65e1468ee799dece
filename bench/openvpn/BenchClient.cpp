// vorka-openvpn-bench-client PROFILE CREDENTIALS_FILE UP_HELPER RUNTIME_DIR RESOLV_CONF HOLD_SECONDS
// Connects through the adapter with the real network configurator, prints the milliseconds from
// the adapter's start (it spawns openvpn) to CONNECTED, holds the tunnel HOLD_SECONDS (0: none),
// then disconnects.
// vorka-openvpn-bench-client --bare PROFILE CREDENTIALS_FILE
// The same for bare openvpn, from its spawn to its "Initialization Sequence Completed".
#include "platform/net/NetworkConfigurator.h"
#include "platform/process/ChildProcess.h"
#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vorka;
using namespace std::chrono;

namespace {
class Delegate : public tunnel::OpenVPNAdapterDelegate {
public:
    explicit Delegate(net::NetworkConfigurator& c) : configurator(c) {}
    void applyNetworkSettings(std::optional<tunnel::TunnelNetworkSettings> settings,
                              tunnel::SettingsCompletion completion) override {
        try {
            if (settings) configurator.apply(*settings);
            completion(std::nullopt);
        } catch (const std::exception& e) {
            completion(tunnel::SettingsFailure{e.what(), netext::FailureKind::other});
        }
    }
    void onAdapterEvent(int event, const std::optional<std::string>&) override {
        if (event == tunnel::adapter_event::disconnected) configurator.revert();
        std::lock_guard lock(mutex);
        if (event == tunnel::adapter_event::connected) connected = true;
        if (event == tunnel::adapter_event::disconnected) ended = true;
        changed.notify_all();
    }
    void onAdapterError(const tunnel::OpenVPNAdapterError& error) override {
        std::cerr << "error: " << error.what() << "\n";
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    void onAdapterLogLine(const std::string&) override {}

    net::NetworkConfigurator& configurator;
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    bool ended = false;
};
} // namespace

// Bare openvpn on the same profile, configuring the device itself, timed from its start to the
// line it prints once the tunnel is up: the same event the adapter waits for, read the same way
// (from the engine's own output pipe, in this process).
int bare(const char* profile, const char* credentials) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return 1;
    auto start = steady_clock::now();
    const auto child =
        process::spawn({{"/usr/sbin/openvpn", "--config", profile, "--auth-user-pass", credentials},
                        std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                        {{1, output[1]}, {2, output[1]}}});
    ::close(output[1]);
    std::string seen;
    char buffer[4096];
    bool up = false;
    for (ssize_t n; !up && (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        up = seen.find("Initialization Sequence Completed") != std::string::npos;
    }
    const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.pidFd);
    ::close(output[0]);
    if (!up) return 1;
    std::printf("%.1f\n", ms);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--bare") return bare(argv[2], argv[3]);
    if (argc != 7) {
        std::cerr << "usage: " << argv[0]
                  << " PROFILE CREDENTIALS UP_HELPER RUNTIME_DIR RESOLV_CONF HOLD_SECONDS\n"
                  << "       " << argv[0] << " --bare PROFILE CREDENTIALS\n";
        return 2;
    }
    std::ifstream profileFile(argv[1]), credentialsFile(argv[2]);
    std::stringstream profile;
    profile << profileFile.rdbuf();
    tunnel::OpenVPNCredentials credentials;
    std::getline(credentialsFile, credentials.username);
    std::getline(credentialsFile, credentials.password);

    net::LinuxNetworkConfigurator configurator(std::make_unique<net::ResolvConfDnsConfigurator>(argv[5]));
    Delegate delegate(configurator);
    tunnel::ManagementOpenVPNAdapter::Options options;
    options.upHelperPath = argv[3];
    options.runtimeDirectory = argv[4];
    tunnel::ManagementOpenVPNAdapter adapter(options);
    adapter.setDelegate(&delegate);
    tunnel::OpenVPNConfiguration configuration;
    configuration.fileContent = profile.str();

    auto start = steady_clock::now();
    adapter.apply(configuration);
    adapter.provide(credentials);
    adapter.connect();
    {
        std::unique_lock lock(delegate.mutex);
        if (!delegate.changed.wait_for(lock, 30s, [&] { return delegate.connected || delegate.ended; }) ||
            !delegate.connected)
            return 1;
    }
    std::printf("%.1f\n", duration<double, std::milli>(steady_clock::now() - start).count());
    std::fflush(stdout);
    std::this_thread::sleep_for(seconds(std::stoi(argv[6])));
    adapter.disconnect();
    return 0;
}
