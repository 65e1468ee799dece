#include "vpnd/ikev2/Reconciliation.h"

namespace vorka::vpnd {

Settlement settle(Wish wish, const CharonSa& charon, bool boundPassed) {
    if (wish != Wish::up) return Settlement::end;
    if (charon.establishedFor) return Settlement::adopt;
    if (charon.connecting || charon.going || charon.loaded)
        return boundPassed ? Settlement::end : Settlement::wait;
    return Settlement::gone;
}

} // namespace vorka::vpnd
