/*
 * Decides, from a fresh Session at each call, whether a restart is still needed after a network
 * change. The constructor keeps the session as it was at the change and sets the deadlines;
 * judge() compares against these, looking for recovery before any deadline. It also paces the
 * probes and remembers which notes were given, so each verdict should be acted on.
 */
#include "tunnel/openvpn/RecoveryWatch.h"

#include <algorithm>

namespace vorka::tunnel {

// A restart due after 3 s gives silence until 5 s and the bound until 10 s; one due after 12 s
// puts all three at 12 s.
RecoveryWatch::RecoveryWatch(TimePoint now, Duration after, const Session& session)
    : at_(session), due_(now + after), probedUntil_(std::max(due_, now + kProbeSpan)),
      boundUntil_(std::max(due_, now + kNoRoundTripBound)), nextProbe_(now) {}

RecoveryWatch::Verdict RecoveryWatch::judge(TimePoint now, const Session& session) {
    using Kind = Verdict::Kind;
    // With 7 probes sent at the change, a late answer to 7 proves nothing, but one to 8 does.
    if (session.connects > at_.connects || (session.connected && session.newestAnswered > at_.probesSent))
        return {Kind::recovered, {}, "the tunnel has recovered: no restart"};
    // Only a connected tunnel carries a probe.
    bool probe = false;
    if (session.connected && now >= nextProbe_) {
        probe = true;
        nextProbe_ = now + kProbeEvery;
    }
    const auto waitUntil = [&](TimePoint until, std::string note = {}) {
        return Verdict{Kind::waiting, session.connected ? std::min(until, nextProbe_) : until,
                       std::move(note), probe};
    };
    if (now < due_) return waitUntil(due_);
    if (!session.connected) {
        const TimePoint bound = due_ + kOwnReconnectBound;
        if (now >= bound) return {Kind::restart, {}, "openvpn has not reconnected on its own: restarting it"};
        std::string note;
        if (!waitNoted_) note = "openvpn is reconnecting on its own: the restart waits for it";
        waitNoted_ = true;
        return waitUntil(bound, note);
    }
    if (session.answersProbes) {
        if (now < probedUntil_) return waitUntil(probedUntil_);
        return {
            Kind::restart, {}, "no probe through the tunnel answered since the network changed: restarting"};
    }
    // Getting here means the bound lies beyond due_, so the seconds named in the note are exact.
    if (now < boundUntil_) {
        std::string note;
        if (!boundNoted_)
            note =
                "no round trip through the tunnel is known: the path is restarted " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kNoRoundTripBound).count()) +
                " s after the change unless a probe is answered";
        boundNoted_ = true;
        return waitUntil(boundUntil_, note);
    }
    return {Kind::restart, {}, "no round trip through the tunnel since the network changed: restarting"};
}

} // namespace vorka::tunnel
