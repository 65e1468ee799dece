#pragma once

#include "vpnd/ikev2/CharonConfiguration.h"
#include "vpnd/ikev2/CharonCredentials.h"
#include "vpnd/ikev2/vici/Client.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace vorka::vpnd {

// The blocking conversations with charon about a member's connection, each run by a ViciWorker.
// `credentials` is held while a user's credentials go into charon, or while what charon holds is
// judged and cleared: one user's clean-up never takes another's fresh credentials for leftovers.

// Loads the connection, its secret and its authority (taking out another user's secret or
// authority left behind) and starts
// it; throws std::runtime_error with charon's reason when it fails.
// Where charon listens, how long the server may stay silent after the initiation, and how long
// charon may take over the whole attempt (zero: as long as it takes); past that it ends as
// charon not answering.
struct InitiateBounds {
    const std::string& socketPath;
    Clock& clock;
    Clock::Duration answerTimeout;
    Clock::Duration charonBound{};
};
void loadAndInitiate(vici::Client& client, const CharonConnection& connection, const std::string& name,
                     CharonCredentials& credentials, const InitiateBounds& bounds, std::stop_token stop);

// How long charon may take over a whole conversation, on `clock`; zero: as long as it takes.
struct CharonLimit {
    Clock* clock = nullptr;
    Clock::Duration bound{};
};

// Ends the connection `name`, unloads it, its secret and its authority. Each step may find nothing
// to do. Past `limit` it throws
// std::runtime_error saying charon did not answer.
void takeOutOfCharon(vici::Client& client, const std::string& name, const std::string& timeout,
                     std::stop_token stop, const CharonLimit& limit = {});

// What charon holds of a connection's IKE SAs.
struct CharonSa {
    // Since its IKE SA was established (or is being rekeyed), in seconds; none: none is.
    std::optional<long long> establishedFor;
    // A CHILD_SA of an established one carries the tunnel's traffic.
    bool tunnel = false;
    // An IKE SA of it is being made (a start's, or a reauthentication's).
    bool connecting = false;
    // An IKE SA of it is going (an end, or a reauthentication that breaks the old one first).
    bool going = false;
    // charon holds the connection's configuration.
    bool loaded = false;
    // charon holds the connection's EAP secret (by the id we give it).
    bool secret = false;
    // charon holds the connection's authority (by the name we give it).
    bool authority = false;
    // The reqid of the CHILD_SA that carries the tunnel (the same through rekeys); none when none
    // is installed.
    std::optional<std::uint32_t> reqid;
};
CharonSa charonSa(vici::Client& client, const std::string& name, std::stop_token stop);

// The members whose connection (by its name) charon has loaded or holds an IKE SA, a secret or an
// authority of.
std::set<uid_t> charonOwners(vici::Client& client, std::stop_token stop);

} // namespace vorka::vpnd
