#pragma once

// What vorka-vpnd and its vorka-provider child say to each other: one JSON object per line over
// a socketpair whose end is the child's descriptor 3 (argv: <provider> --vpnd-fd 3).
//
//   request       {"id": N, "op": <name>, ...}      answered by exactly one reply
//   reply         {"reply": N, ...}
//   notification  {"op": <name>, ...}               no id, no reply
//
// vpnd -> provider
//   start        {"options", "providerConfiguration", "serverAddress", "username"|null,
//                 "providerBundleIdentifier", "profileOwner",
//                 "apiBaseURL", "handoffFolder", "onDemand"}  reply {"error": null|text} (start completed)
//                apiBaseURL and handoffFolder are vpnd's own configuration, never the saved profile's;
//                onDemand: vpnd started it for an on-demand rule, not for its owner's request.
//   appMessage   {"data": base64}                        reply {"data": base64|null}  (null: no answer)
//   stop         {"reason": N}                           reply {}                     (stopped; the
//                                                        provider may also just exit)
//   sleep  (notification) {}                             the system is about to sleep
//   wake   (notification) {}                             the system has woken up
// provider -> vpnd
//   setTunnelNetworkSettings {"settings": object|null}   reply {"error": null|text, "failure": kind}
//                  (null reverts); "failure" (VpndProtocol.h's FailureKind) with an error: the
//                  server's settings that leave nothing usable, or this machine's failure. An
//                  older vpnd sends none: its failures count as this machine's.
//   setReasserting (notification) {"value": bool}
//   cancelTunnel   (notification) {"error": null|text, "refused": bool (the configuration is unusable),
//                  "failure": kind (what kind of failure it was, where the provider knows)}
//                  "refused" is absent (false) from an older provider: a failure a retry may mend;
//                  "failure" is absent too: a kind vpnd does not know.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vorka::netext::provider {

inline constexpr std::string_view kFdArgument = "--vpnd-fd";
inline constexpr int kChildFd = 3;

namespace op {
inline constexpr std::string_view start = "start";
inline constexpr std::string_view appMessage = "appMessage";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view sleep = "sleep";
inline constexpr std::string_view wake = "wake";
inline constexpr std::string_view setTunnelNetworkSettings = "setTunnelNetworkSettings";
inline constexpr std::string_view setReasserting = "setReasserting";
inline constexpr std::string_view cancelTunnel = "cancelTunnel";
} // namespace op

// How the provider's reasons begin, so that the app can put them in the member's words; what
// follows is the system's own detail, for the log.
namespace reason {
inline constexpr std::string_view serviceCallFailed = "the provider's call to the service failed: ";
inline constexpr std::string_view configurationUnreadable = "the provider could not read its configuration: ";
inline constexpr std::string_view profileRefused = "the server's profile was refused: ";
} // namespace reason

// The platform's stop reasons, by number.
enum class StopReason {
    none = 0,
    userInitiated = 1,
    providerFailed = 2,
    configurationFailed = 7,
    configurationRemoved = 10,
    connectionFailed = 14,
};

struct StartRequest {
    nlohmann::json options = nlohmann::json::object();
    nlohmann::json providerConfiguration = nlohmann::json::object();
    std::string serverAddress;
    std::optional<std::string> username;
    std::string providerBundleIdentifier;
    // The user who saved the profile: the provider's shared files belong to them.
    std::optional<uid_t> profileOwner;
    // From vpnd's configuration: where the provider's API is, and the owner's hand-off folder.
    std::string apiBaseURL;
    std::string handoffFolder;
    bool onDemand = false;
};

// An API base URL the provider may use: "https://" and a host (name, IPv4 or [IPv6]) with an
// optional port, nothing else (no user, path, query or fragment). Tokens never go in clear.
bool isHttpsBaseURL(std::string_view url);

nlohmann::json request(long long id, std::string_view name);
nlohmann::json notification(std::string_view name);
nlohmann::json reply(long long id);

nlohmann::json startRequest(long long id, const StartRequest& start);
// Throws nlohmann::json::exception when the message is not a start request.
StartRequest parseStartRequest(const nlohmann::json& message);

// A message's id or the one it answers ("id", "reply"): throws nlohmann::json::exception when it is
// missing or no whole number.
long long idOf(const nlohmann::json& message, const char* key);

// The value of an optional text member ("error"); none for null or a missing member.
std::optional<std::string> optionalText(const nlohmann::json& message, std::string_view key);

} // namespace vorka::netext::provider
