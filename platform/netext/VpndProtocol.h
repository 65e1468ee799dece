#pragma once

// What the app and vorka-vpnd say to each other: one JSON object per line over a Unix stream
// socket. Requests: {"id": <number>, "op": <name>, ...}; replies: {"id": <same>, "ok": true, ...}
// or {"id": <same>, "ok": false, "error": {"code": <VPNError code>, "message": <text>}};
// events (no "id"): {"event": "status", "identifier": <profile>, "status": <0-5>,
// "connectedDate": <seconds since the epoch> | null, "reason": <text> (only with a disconnected
// status that a failed start or run ended in), "failure": <kind name> (with the reason, where vpnd
// knows what kind of failure it was)}. An error reply's "error" may carry "failure" too, beside
// "code" and "message"; an older vpnd sends none, which reads as other.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorka::netext {

// Raised when vpnd's answers change shape; activation treats an older daemon as one to replace.
inline constexpr int kVpndProtocolVersion = 3; // 2: the personal IKEv2 configuration; 3: hand-off folders

inline constexpr std::string_view kDefaultSocketPath = "/run/app.vorka.client/vpnd.sock";
inline constexpr std::string_view kDefaultSocketGroup = "vorka";
inline constexpr std::string_view kServiceUnit = "vorka-vpnd.service";
inline constexpr std::size_t kDefaultMessageLimit = 256 * 1024;
// The longest failure reason the app keeps from a status event.
inline constexpr std::size_t kMaxReasonSize = 2048;
// How the reason of an IKEv2 failure begins when charon could not be reached, or went away: the
// app then tells the member how to start it.
inline constexpr std::string_view kCharonNotRunning = "charon is not running";

// What kind of failure a start ended in, as vpnd knows it: from charon's account of an IKEv2
// attempt, and for both kinds from its own application of the tunnel's network settings. The
// refusals are definite: trying again sends the same credentials, meets the same certificate, or
// gets the same settings pushed.
enum class FailureKind {
    other,
    authenticationRefused, // the server refused the user name or password
    certificateNotTrusted, // the server's certificate is not the one the line names
    peerNotResponding,     // nothing came back from the server in time
    settingsUnusable,      // the server's network settings leave nothing this machine can use
                           // (no DNS server, no route it can take)
    settingsNotApplied,    // this machine could not apply the tunnel's network settings
};

inline constexpr FailureKind kFailureKinds[] = {
    FailureKind::authenticationRefused, FailureKind::certificateNotTrusted, FailureKind::peerNotResponding,
    FailureKind::settingsUnusable,      FailureKind::settingsNotApplied,
};

inline constexpr std::string_view failureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::authenticationRefused:
        return "authenticationRefused";
    case FailureKind::certificateNotTrusted:
        return "certificateNotTrusted";
    case FailureKind::peerNotResponding:
        return "peerNotResponding";
    case FailureKind::settingsUnusable:
        return "settingsUnusable";
    case FailureKind::settingsNotApplied:
        return "settingsNotApplied";
    case FailureKind::other:
        break;
    }
    return "other";
}

// A name we do not know (a later vpnd's) is other.
inline FailureKind failureKindOf(std::string_view name) {
    for (auto kind : kFailureKinds)
        if (name == failureKindName(kind)) return kind;
    return FailureKind::other;
}

inline bool isRefusal(FailureKind kind) {
    return kind == FailureKind::authenticationRefused || kind == FailureKind::certificateNotTrusted ||
           kind == FailureKind::settingsUnusable;
}

// Why a start or run failed: vpnd's words, and what kind of failure it was.
struct ConnectionFailure {
    std::string reason;
    FailureKind kind = FailureKind::other;
};

// What one user may keep in vpnd. The app keeps one tunnel profile of about a kilobyte; these
// only stop a member from filling root's disk or the daemon's memory.
inline constexpr std::size_t kMaxProfilesPerUser = 16;
inline constexpr std::size_t kMaxProfileSize = 64 * 1024; // the profile's JSON text
// The longest line the app accepts from vpnd. The longest legal one is loadAll of a full set
// (a little over kMaxProfilesPerUser * kMaxProfileSize); a provider's answer is under
// kDefaultMessageLimit before its base64.
inline constexpr std::size_t kMaxAnswerSize = 16 * 1024 * 1024;
static_assert(kMaxProfilesPerUser * (kMaxProfileSize + 1024) + 1024 < kMaxAnswerSize);
static_assert(kDefaultMessageLimit * 4 / 3 + 1024 < kMaxAnswerSize);

namespace op {
inline constexpr std::string_view version = "version";     // -> {"version": N}
inline constexpr std::string_view subscribe = "subscribe"; // -> {}; then status events
inline constexpr std::string_view loadAll = "loadAll";     // -> {"profiles": [profile...]}
inline constexpr std::string_view load = "load";           // {"identifier"} -> {"profile": profile}
inline constexpr std::string_view save = "save";           // {"profile"} -> {"profile": profile}
inline constexpr std::string_view remove = "remove";       // {"identifier"} -> {}
inline constexpr std::string_view start = "start";         // {"identifier", "options": {}} -> {}
inline constexpr std::string_view stop = "stop";           // {"identifier"} -> {}
inline constexpr std::string_view sendMessage =
    "sendMessage"; // {"identifier", "data": b64} -> {"data": b64|null}
// The asking user's token hand-off folder, made or mended by vpnd: -> {"path": text}
inline constexpr std::string_view handoffFolder = "handoffFolder";

// The personal IKEv2 configuration, one per user. Its view is the configuration's fields plus
// "identifier": kPersonalIdentifier, "status", "connectedDate" and, as in a status event,
// "reason"; its status events carry that identifier. The secret and the certificate go in, never out.
inline constexpr std::string_view personalLoad = "personal.load"; // -> {"configuration": view|null}
inline constexpr std::string_view personalSave =
    "personal.save"; // {"configuration", "secret": b64|null, "certificate": b64 DER|null} ->
                     // {"configuration"}
inline constexpr std::string_view personalRemove = "personal.remove"; // -> {}
inline constexpr std::string_view personalStart = "personal.start";   // -> {}
inline constexpr std::string_view personalStop = "personal.stop";     // -> {}
// From charon's updown helper only (root): {"verb", "connection", "interface", "dns": [address]}
inline constexpr std::string_view personalUpdown = "personal.updown"; // -> {}
// From vorka-resolver only (root), when it cannot keep the tunnel's resolver file: {"reason"}
inline constexpr std::string_view resolverLost = "resolver.lost"; // -> {}
} // namespace op

// Never a tunnel profile's identifier (those are 32 hex digits).
inline constexpr std::string_view kPersonalIdentifier = "personal";

inline constexpr std::string_view kStatusEvent = "status";

// Connection status of a tunnel profile, with the platform's numbers.
enum class VPNStatus {
    invalid = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5
};

inline bool isActive(VPNStatus status) {
    return status != VPNStatus::invalid && status != VPNStatus::disconnected;
}

inline VPNStatus statusFromNumber(int n) {
    return n >= 0 && n <= 5 ? static_cast<VPNStatus>(n) : VPNStatus::invalid;
}

} // namespace vorka::netext
