// vorka-provider: the packet-tunnel provider that vorka-vpnd starts for an OpenVPN profile.
#include "tunnel/provider/ProviderProgram.h"

#include <stdexcept>

namespace {

// Stands in until the OpenVPN engine adapter is linked in: refuses every profile, so the connect
// loop reports an honest failure instead of pretending to connect.
class MissingEngine final : public vorka::tunnel::OpenVPNAdapter {
public:
    void setDelegate(vorka::tunnel::OpenVPNAdapterDelegate*) override {}
    vorka::tunnel::OpenVPNConfigurationEvaluation apply(const vorka::tunnel::OpenVPNConfiguration&) override {
        throw vorka::tunnel::OpenVPNAdapterError("the OpenVPN engine is not part of this build", false);
    }
    void provide(const vorka::tunnel::OpenVPNCredentials&) override {}
    void connect() override {}
    void disconnect() override {}
    void pause(const std::string&) override {}
    void resume() override {}
    void reconnect(std::chrono::milliseconds) override {}
};

class NoReachability final : public vorka::tunnel::ReachabilityTracker {
public:
    void startTracking(std::function<void(int)>) override { tracking_ = true; }
    bool isTracking() const override { return tracking_; }
    void stopTracking() override { tracking_ = false; }

private:
    bool tracking_ = false;
};

} // namespace

int main(int argc, char** argv) {
    vorka::tunnel::ProviderProgramOptions options;
    options.makeAdapter = [] { return std::make_unique<MissingEngine>(); };
    options.makeReachability = [] { return std::make_unique<NoReachability>(); };
    return vorka::tunnel::runProviderProgram(argc, argv, std::move(options));
}
