#pragma once

#include "platform/clock/Clock.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vorka::tunnel {

// Whether a session asked to restart after the network changed still needs it. Only a round trip
// decides, never bytes that came one way (a server's keep-alive comes through a path that loses
// everything we send): openvpn connected anew, or a probe through the tunnel sent since the change
// was answered. A probe goes every second from the change. Where a probe target answered on this
// connection (see Session::answersProbes), silence to all of them for kProbeSpan is a dead path;
// where none is known, nothing can tell a live path from a dead one, and the path is restarted
// kNoRoundTripBound after the change. A reconnect openvpn runs on its own is left to finish, up to
// a bound.
class RecoveryWatch {
public:
    using TimePoint = Clock::TimePoint;
    using Duration = Clock::Duration;

    // How long a reconnect openvpn runs on its own may go on past the restart's due time.
    static constexpr Duration kOwnReconnectBound = std::chrono::seconds(20);
    // How long a path with no known round trip is given after the change.
    static constexpr Duration kNoRoundTripBound = std::chrono::seconds(10);
    // Probes go every kProbeEvery while the watch lasts; none of those sent in kProbeSpan from the
    // change answered (five, the last with a second to come back) is a dead path.
    static constexpr Duration kProbeEvery = std::chrono::seconds(1);
    static constexpr Duration kProbeSpan = std::chrono::seconds(5);

    // What the session is like.
    struct Session {
        bool connected = false;      // openvpn's state is CONNECTED, not reconnecting
        uint64_t connects = 0;       // how often it has connected
        uint64_t probesSent = 0;     // the newest probe's number (probes are numbered from 1)
        uint64_t newestAnswered = 0; // the newest answered probe's number, 0 for none
        bool answersProbes = false;  // a probe target answered on this connection
    };

    struct Verdict {
        enum class Kind { recovered, waiting, restart } kind;
        TimePoint lookAgain{}; // waiting: when to judge again without news from openvpn
        std::string note;      // what to log, when anything
        bool probe = false;    // waiting: send a probe now
    };

    // The network changed at `now`; the restart is due `after` it.
    RecoveryWatch(TimePoint now, Duration after, const Session& session);

    // How often openvpn had connected at the change.
    uint64_t connectsAtChange() const { return at_.connects; }

    Verdict judge(TimePoint now, const Session& session);

private:
    Session at_;
    TimePoint due_;
    TimePoint probedUntil_; // silence to probes until here is no sign of a dead path
    TimePoint boundUntil_;  // with no round trip known, the path is given until here
    TimePoint nextProbe_;
    bool waitNoted_ = false;
    bool boundNoted_ = false;
};

} // namespace vorka::tunnel
