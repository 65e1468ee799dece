#include "tunnel/openvpn/RecoveryWatch.h"

#include <algorithm>

namespace vorka::tunnel {

RecoveryWatch::RecoveryWatch(TimePoint now, Duration after, std::optional<Duration> keepAlive,
                             const Session& session)
    : at_(session), due_(now + after),
      quietUntil_(std::max(due_, now + keepAlive.value_or(kUsualKeepAlive) + kHeardLag)) {}

RecoveryWatch::Verdict RecoveryWatch::judge(TimePoint now, const Session& session) {
    using Kind = Verdict::Kind;
    if (session.connects > at_.connects || (session.connected && session.bytesIn > at_.bytesIn))
        return {Kind::recovered, {}, "the tunnel has recovered: no restart"};
    if (now < due_) return {Kind::waiting, due_, {}};
    if (!session.connected) {
        const TimePoint bound = due_ + kOwnReconnectBound;
        if (now >= bound) return {Kind::restart, {}, "openvpn has not reconnected on its own: restarting it"};
        std::string note;
        if (!waitNoted_) note = "openvpn is reconnecting on its own: the restart waits for it";
        waitNoted_ = true;
        return {Kind::waiting, bound, note};
    }
    if (now < quietUntil_) return {Kind::waiting, quietUntil_, {}};
    return {Kind::restart, {}, "nothing heard from the server since the network changed: restarting"};
}

} // namespace vorka::tunnel
