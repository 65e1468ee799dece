#pragma once

#include "platform/clock/Clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorka::tunnel {

// Whether a session asked to restart after the network changed still needs it. The session's own
// word decides, never whether a member happened to send something: openvpn connected anew, or it
// stayed connected and heard its server. The path is asked too: a probe through the tunnel every
// second from the change, and one answered means it carries traffic. Where the server is known to
// answer probes (see Session::answersProbes), silence to all of them for kProbeSpan is a dead
// path, whatever its keep-alive; where it is not, an idle tunnel hears its server only at the
// server's keep-alive, so silence counts once that has had its time. A reconnect openvpn runs on
// its own is left to finish, up to a bound.
class RecoveryWatch {
public:
    using TimePoint = Clock::TimePoint;
    using Duration = Clock::Duration;

    // How long a reconnect openvpn runs on its own may go on past the restart's due time.
    static constexpr Duration kOwnReconnectBound = std::chrono::seconds(20);
    // The keep-alive assumed when the server told none.
    static constexpr Duration kUsualKeepAlive = std::chrono::seconds(10);
    // From the server's keep-alive to openvpn's count of it: the server's timer, the way, and
    // openvpn's once-a-second count, with a second to spare.
    static constexpr Duration kHeardLag = std::chrono::seconds(3);
    // Probes go every kProbeEvery while the watch lasts; none of those sent in kProbeSpan from the
    // change answered (five, the last with a second to come back) is a dead path.
    static constexpr Duration kProbeEvery = std::chrono::seconds(1);
    static constexpr Duration kProbeSpan = std::chrono::seconds(5);

    // What the session is like.
    struct Session {
        bool connected = false;      // openvpn's state is CONNECTED, not reconnecting
        uint64_t bytesIn = 0;        // what openvpn has read from its server
        uint64_t connects = 0;       // how often it has connected
        uint64_t probesSent = 0;     // the newest probe's number (probes are numbered from 1)
        uint64_t newestAnswered = 0; // the newest answered probe's number, 0 for none
        bool answersProbes = false;  // its server answered a probe on this connection
    };

    struct Verdict {
        enum class Kind { recovered, waiting, restart } kind;
        TimePoint lookAgain{}; // waiting: when to judge again without news from openvpn
        std::string note;      // what to log, when anything
        bool probe = false;    // waiting: send a probe now
    };

    // The network changed at `now`; the restart is due `after` it. `keepAlive`: the server's
    // keep-alive interval.
    RecoveryWatch(TimePoint now, Duration after, std::optional<Duration> keepAlive, const Session& session);

    Verdict judge(TimePoint now, const Session& session);

private:
    Session at_;
    TimePoint due_;
    TimePoint probedUntil_; // silence to probes until here is no sign of a dead path
    TimePoint quietUntil_;  // nor is silence of the server until here
    TimePoint nextProbe_;
    bool waitNoted_ = false;
};

} // namespace vorka::tunnel
