#pragma once

#include "vpnd/ikev2/CharonJobs.h"
#include "vpnd/ikev2/PersonalWish.h"

namespace vorka::vpnd {

// What becomes of a member's connection that no attempt of this run is making, given what the
// member asked for and what charon holds of it.
enum class Settlement {
    // Up in charon and wished up: taken over, DNS servers and filter held again.
    adopt,
    // Wished up and charon still making or holding its IKE SA in some state (being made, being
    // rekeyed, going in a reauthentication that breaks it first, none for a moment with the
    // connection loaded while it was up): DNS servers and filter stay, and it is looked at again
    // within the bound.
    wait,
    // Everything goes, secret and connection included: wished down, charon holding something of
    // it that no record wishes up (its secret alone included), a start the last vpnd never sent,
    // or the bound passed with no tunnel.
    end,
    // Wished up and charon holds nothing of it at all (it or the machine restarted).
    gone,
    // Nothing wished and nothing of it in charon: disconnected as it is.
    leave,
};

// `upBefore`: a record that the connection was up when the last vpnd stopped (its DNS record).
Settlement settle(Wish wish, bool upBefore, const CharonSa& charon, bool boundPassed);

} // namespace vorka::vpnd
