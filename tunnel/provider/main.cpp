// vorka-provider: the packet-tunnel provider that vorka-vpnd starts for an OpenVPN profile.
#include "platform/net/RtnetlinkReachabilityTracker.h"
#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"
#include "tunnel/provider/ProviderProgram.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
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

// The session folders' parent: VORKA_PROVIDER_RUNTIME_DIR when the daemon that started us was given
// one (a demo keeps everything in its own folder), else the system's. Only root, which starts the
// daemon, sets its environment; the adapter still refuses a folder that is not ours alone.
std::string runtimeDirectory() {
    const char* chosen = std::getenv("VORKA_PROVIDER_RUNTIME_DIR");
    if (chosen && chosen[0] == '/') return chosen;
    return vorka::tunnel::ManagementOpenVPNAdapter::Options{}.runtimeDirectory;
}

// The user openvpn becomes once its device is open: vpnd's --openvpn-user, else the system's.
std::string openvpnUser(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--openvpn-user") return argv[i + 1];
    return VORKA_OPENVPN_USER;
}

} // namespace

int main(int argc, char** argv) {
    // A provider killed outright left its session folder, server profile and keys included.
    const std::string runtime = runtimeDirectory();
    vorka::tunnel::ManagementOpenVPNAdapter::removeStaleFolders(runtime);
    vorka::tunnel::ProviderProgramOptions options;
    options.makeAdapter = [runtime, user = openvpnUser(argc, argv)] {
        vorka::tunnel::ManagementOpenVPNAdapter::Options adapter;
        adapter.upHelperPath = upHelperPath();
        adapter.runtimeDirectory = runtime;
        adapter.openvpnUser = user;
        return std::make_unique<vorka::tunnel::ManagementOpenVPNAdapter>(std::move(adapter));
    };
    options.makeReachability = [] { return std::make_unique<vorka::net::RtnetlinkReachabilityTracker>(); };
    return vorka::tunnel::runProviderProgram(argc, argv, std::move(options));
}
