// vorka-system-member: the app's side of a connect, as a member runs it against the installed
// vorka-vpnd, for the system bed. Prints every notice the connect flow sends, one a line.
//
//   vorka-system-member connect openvpn|ikev2 LINE --api URL [--socket PATH]
//       connects LINE and exits with the tunnel left up (0 when it reported connected);
//   vorka-system-member disconnect --api URL [--socket PATH]
//       disconnects what this member has running (0 when nothing is left running).
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"
#include "tests/vpncontrol/ConnectApp.h"
#include "tunnel/store/KeychainStorage.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace vorka;

namespace {

constexpr const char* kDefaultSocket = "/run/app.vorka.client/vpnd.sock";
// The machine's trusted authorities, as the app uses them (the bed adds its service's there).
constexpr const char* kSystemCAs = "/etc/ssl/certs/ca-certificates.crt";
// The local service's sample member; its refresh token does not rotate.
constexpr const char* kRefreshToken = "RT-sample-main01";

int usage() {
    std::cerr << "usage: vorka-system-member connect openvpn|ikev2 LINE --api URL [--socket PATH]\n"
                 "       vorka-system-member disconnect --api URL [--socket PATH]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::vector<std::string> positional;
    std::string api, socket = kDefaultSocket;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--api" || arg == "--socket") && i + 1 < argc)
            (arg == "--api" ? api : socket) = argv[++i];
        else
            positional.push_back(arg);
    }
    if (api.empty()) return usage();
    try {
        if (command == "connect" && positional.size() == 2 &&
            (positional[0] == "openvpn" || positional[0] == "ikev2")) {
            const bool openVPN = positional[0] == "openvpn";
            std::optional<crypto::Bytes> key;
            std::string folder;
            if (openVPN) {
                // The hand-off as the detail screen writes it before a connect.
                key = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
                folder = netext::VpndClient(socket).handoffFolder();
                tunnel::KeychainStorage handOff(folder);
                handOff.configure("VORKA", std::string("group.") + process::appBundleIdentifier, key, false);
                handOff.saveRefreshToken(kRefreshToken);
            }
            test::ConnectApp app({socket, api, kSystemCAs, kRefreshToken, folder, {}, {}});
            const auto notices = app.run(openVPN ? vpncontrol::VPNType::openVPN : vpncontrol::VPNType::ikev2,
                                         test::serviceLine(positional[1], "static", "203.0.113.10"), key);
            bool connected = false;
            for (const auto& line : notices) {
                std::cout << line << '\n';
                if (line == "Connect_VPN_Status connected") connected = true;
            }
            std::cout.flush();
            // The tunnel outlives this program, as it outlives the window: no disconnect on the way out.
            std::_Exit(connected ? 0 : 1);
        }
        if (command == "disconnect" && positional.empty()) {
            test::ConnectApp app({socket, api, kSystemCAs, kRefreshToken, {}, {}, {}});
            // A new process, as a window opened again: it must find what runs, of either kind.
            app.manager->disconnect();
            app.personal->loadFromPreferences();
            // Neither kind may be left: an OpenVPN provider's configuration, nor the IKEv2 one.
            const bool left = !netext::TunnelProviderManager::loadAllFromPreferences(app.client).empty() ||
                              app.personal->protocolConfiguration().has_value();
            std::cout << (left ? "still configured\n" : "disconnected\n") << std::flush;
            std::_Exit(left ? 1 : 0);
        }
    } catch (const std::exception& e) {
        std::cerr << "vorka-system-member: " << e.what() << '\n';
        return 1;
    }
    return usage();
}
