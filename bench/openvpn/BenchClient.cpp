// vorka-openvpn-bench-client PROFILE CREDENTIALS_FILE UP_HELPER RUNTIME_DIR RESOLV_CONF HOLD_SECONDS
// Connects through the adapter with the real network configurator, prints the milliseconds from
// connect() to CONNECTED, holds the tunnel HOLD_SECONDS (0: none), then disconnects.
#include "platform/net/NetworkConfigurator.h"
#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace vorka;
using namespace std::chrono;

namespace {
class Delegate : public tunnel::OpenVPNAdapterDelegate {
public:
    explicit Delegate(net::NetworkConfigurator& c) : configurator(c) {}
    void applyNetworkSettings(std::optional<tunnel::TunnelNetworkSettings> settings,
                              std::function<void(std::optional<std::string>)> completion) override {
        try {
            if (settings) configurator.apply(*settings);
            completion(std::nullopt);
        } catch (const std::exception& e) {
            completion(std::string(e.what()));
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

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: " << argv[0]
                  << " PROFILE CREDENTIALS UP_HELPER RUNTIME_DIR RESOLV_CONF HOLD_SECONDS\n";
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
