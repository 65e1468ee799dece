#include "vpnd/ikev2/Reconciliation.h"

namespace vorka::vpnd {

Settlement settle(Wish wish, bool upBefore, const CharonSa& charon, bool boundPassed) {
    const bool held = charon.establishedFor || charon.connecting || charon.going || charon.loaded ||
                      charon.secret || charon.authority;
    // A vpnd older than the wish record left no word of a start it was making: whatever charon
    // holds with no record wishing it up goes.
    if (wish == Wish::none) return held ? Settlement::end : Settlement::leave;
    if (wish == Wish::down) return Settlement::end;
    if (charon.establishedFor) return Settlement::adopt;
    if (charon.connecting || charon.going) return boundPassed ? Settlement::end : Settlement::wait;
    // Loaded with no SA at all: a reauthentication between its SAs when it was up; a start the
    // last vpnd loaded and never sent, when it was not. Nobody sends that one now.
    if (charon.loaded) return upBefore && !boundPassed ? Settlement::wait : Settlement::end;
    // Its secret or authority alone: a start the last vpnd stopped before it loaded the connection.
    if (charon.secret || charon.authority) return Settlement::end;
    return Settlement::gone;
}

} // namespace vorka::vpnd
