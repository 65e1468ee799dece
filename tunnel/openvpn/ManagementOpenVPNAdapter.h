#pragma once

#include "platform/clock/Clock.h"
#include "tunnel/adapter/OpenVPNAdapter.h"
#include "tunnel/openvpn/PathProber.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vorka::tunnel {

// The OpenVPN engine as Debian's openvpn 2.6 driven over its management interface.
//
// - apply() checks the profile (see ProfileEvaluator) and keeps the canonical profile written
//   from it, which is all openvpn is ever given; provide() keeps the
//   credentials in memory for every (re)authentication of this adapter.
// - connect() writes the profile to a 0600 file in the adapter's own 0700 folder under
//   `runtimeDirectory` and starts openvpn with the adapter's options after it: its TUN device,
//   no address or route changes of its own, the management socket held until released, and
//   the up helper, which hands the pushed settings back to the adapter; the delegate's
//   applyNetworkSettings answers them and openvpn goes on only after that answer.
// - With an openvpn user, only that user's group may reach the up socket, and openvpn keeps its
//   device through restarts and pauses (it could not open another).
// - pause() sets openvpn's hold flag and restarts it, so it stops before its next connection
//   and closes the tunnel; resume() clears the flag and releases the hold. Both are reported as
//   the events pause and resume; the restart in between is not reported as RECONNECTING.
// - reconnect(after) restarts the connection (SIGUSR1) once `after` has passed, unless openvpn
//   connected anew or a round trip through the tunnel shows the path carries traffic (see
//   PathHealth); a reconnect openvpn runs itself is let finish, up to a bound. A later call
//   replaces an earlier pending one. A tunnel that recovered while connected all along is
//   reported as the event connected with the message "RECOVERED".
// - openvpn runs at verb 3 at least, whatever the profile says: the server's keep-alive and the
//   reason it refuses a push are read from what it logs there.
// - A connection time-out above zero bounds each connection attempt: openvpn's own
//   --connect-timeout and --server-poll-timeout, and a fatal "CONNECTION_TIMEOUT" when the
//   tunnel is not up that long after connect, resume or a reconnect.
// - The folder, with the profile and its keys, goes as soon as openvpn has ended, however the
//   session ended.
// - disconnect() ends openvpn (SIGTERM, SIGKILL after `terminateGrace`) and returns once it is
//   gone; DISCONNECTED follows from the adapter's thread. The process is owned by PID, killed on
//   every exit path of the adapter, and killed by the kernel if the adapter's process dies.
// - Every delegate call comes from the adapter's one thread.
class ManagementOpenVPNAdapter final : public OpenVPNAdapter {
public:
    struct Options {
        std::string openvpnPath = "/usr/sbin/openvpn";
        std::string upHelperPath = VORKA_OPENVPN_UP_PATH; // where the package installs it
        // Made 0711 when missing; must belong to this user and be writable by no one else.
        std::string runtimeDirectory = "/run/app.vorka.client.systemextension";
        std::string deviceName = "tun"; // "tun": openvpn picks the first free tunN
        // The system user openvpn becomes, in its primary group, once its device is open (when
        // the adapter runs as root); empty: openvpn keeps what it started with. A user that
        // does not exist fails the connect.
        std::string openvpnUser;
        std::chrono::milliseconds terminateGrace{3000};
        // How long a starting openvpn may take to open its management socket.
        std::chrono::milliseconds managementWait{10000};
        Clock* clock = nullptr; // the timers' clock; the system clock when none
        // Makes what asks the path through the tunnel (see PathHealth); none: DNS queries and
        // ICMP echoes as the target asks (probe::makeTunnelProber).
        std::function<std::unique_ptr<PathProber>()> makeProber;
    };

    ManagementOpenVPNAdapter();
    explicit ManagementOpenVPNAdapter(Options options);
    ~ManagementOpenVPNAdapter() override;

    void setDelegate(OpenVPNAdapterDelegate* delegate) override;
    OpenVPNConfigurationEvaluation apply(const OpenVPNConfiguration& configuration) override;
    void provide(const OpenVPNCredentials& credentials) override;
    void connect() override;
    void disconnect() override;
    void pause(const std::string& reason) override;
    void resume() override;
    void reconnect(std::chrono::milliseconds after) override;

    // The running openvpn's PID, 0 when none; for tests and diagnostics.
    int processId() const;

    // Removes the session folders in `runtimeDirectory` that no live adapter holds (left by a
    // process that was killed); returns how many. Leaves alone what is not ours: other names,
    // links, other owners, and the whole directory when it is not private to this user.
    static int removeStaleFolders(const std::string& runtimeDirectory);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace vorka::tunnel
