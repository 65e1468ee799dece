// vorka-provider: the packet-tunnel provider that vorka-vpnd starts for an OpenVPN profile.
#include "platform/net/RtnetlinkReachabilityTracker.h"
#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"
#include "tunnel/provider/ProviderProgram.h"

#include <filesystem>
#include <system_error>

namespace {

// The up helper is installed beside the provider; a build tree keeps both in one folder too.
std::string upHelperPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = self.parent_path() / "vorka-openvpn-up";
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    return vorka::tunnel::ManagementOpenVPNAdapter::Options{}.upHelperPath;
}

} // namespace

int main(int argc, char** argv) {
    // A provider killed outright left its session folder, server profile and keys included.
    vorka::tunnel::ManagementOpenVPNAdapter::removeStaleFolders(
        vorka::tunnel::ManagementOpenVPNAdapter::Options{}.runtimeDirectory);
    vorka::tunnel::ProviderProgramOptions options;
    options.makeAdapter = [] {
        vorka::tunnel::ManagementOpenVPNAdapter::Options adapter;
        adapter.upHelperPath = upHelperPath();
        return std::make_unique<vorka::tunnel::ManagementOpenVPNAdapter>(std::move(adapter));
    };
    options.makeReachability = [] { return std::make_unique<vorka::net::RtnetlinkReachabilityTracker>(); };
    return vorka::tunnel::runProviderProgram(argc, argv, std::move(options));
}
