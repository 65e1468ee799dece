/*
 * Converts tunnel profiles and their on-demand rules to and from JSON, and tags byte values so
 * they can travel inside it. Writing puts out each member, with null for an absent optional,
 * because the readers fetch members with at(), which throws when a key is missing. Reading goes
 * through the small typed helpers below, whose errors are nlohmann exceptions naming the offending
 * key. A member added to a struct therefore has to be added to both its to_json and its from_json.
 */
#include "platform/netext/TunnelProfile.h"

#include "platform/crypto/Base64.h"

#include <cstdint>
#include <limits>

namespace vorka::netext {

using nlohmann::json;

namespace {

const char* actionName(OnDemandRule::Action action) {
    switch (action) {
    case OnDemandRule::Action::connect:
        return "connect";
    case OnDemandRule::Action::disconnect:
        return "disconnect";
    case OnDemandRule::Action::evaluateConnection:
        return "evaluateConnection";
    case OnDemandRule::Action::ignore:
        return "ignore";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so compilers
    // can warn about an enumerator left out.
    return "connect";
}

// Inverts actionName() by trying each action, so the spellings live in one place. A new action
// must also join this list, or its written name could not be read back. The match is exact, case
// included.
OnDemandRule::Action actionNamed(const std::string& name) {
    for (auto a : {OnDemandRule::Action::connect, OnDemandRule::Action::disconnect,
                   OnDemandRule::Action::evaluateConnection, OnDemandRule::Action::ignore})
        if (name == actionName(a)) return a;
    throw json::type_error::create(302, "unknown on-demand action", nullptr);
}

// The key must be present even when there is no value: null gives none, a missing key throws from
// at(), and another type throws from get().
std::optional<std::string> optionalString(const json& j, const char* key) {
    const auto& v = j.at(key);
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

bool boolean(const json& j, const char* key) {
    const auto& v = j.at(key);
    if (!v.is_boolean())
        throw json::type_error::create(302, std::string(key) + " must be a Boolean", nullptr);
    return v.get<bool>();
}

std::string text(const json& j, const char* key) {
    const auto& v = j.at(key);
    if (!v.is_string()) throw json::type_error::create(302, std::string(key) + " must be text", nullptr);
    return v.get<std::string>();
}

// Taken only when it fits as it stands: never narrowed, nor rounded from a fraction.
int integer(const json& j, const char* key) {
    const auto& v = j.at(key);
    using Limits = std::numeric_limits<int>;
    // Unsigned values are tested first because is_number_integer() is true for them as well. Read
    // as a signed 64-bit number, 18446744073709551615 would turn into -1 and seem to fit. Here
    // 2147483648 is refused as one above the maximum of a 32-bit int, -5 passes by the signed
    // branch, and 3.0 is refused because it is stored as a floating-point number.
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::uint64_t{Limits::max()}
                      : v.is_number_integer()
                          ? v.get<std::int64_t>() >= Limits::min() && v.get<std::int64_t>() <= Limits::max()
                          : false;
    if (!fits)
        throw json::type_error::create(302,
                                       std::string(key) + " must be a whole number from " +
                                           std::to_string(Limits::min()) + " to " +
                                           std::to_string(Limits::max()),
                                       nullptr);
    return v.get<int>();
}

} // namespace

// One matching rule is enough, wherever it stands in the list; a disconnect rule ahead of it does
// not change the answer. A lone connect rule with interfaceTypeMatch 2 gives false, as it is tied
// to one kind of interface. The profile's enabled flag is not consulted.
bool TunnelProfile::connectsOnDemand() const {
    if (!onDemandEnabled) return false;
    for (const auto& rule : onDemandRules)
        if (rule.action == OnDemandRule::Action::connect && rule.interfaceTypeMatch == 0) return true;
    return false;
}

void to_json(json& j, const OnDemandRule& rule) {
    j = {{"action", actionName(rule.action)}, {"interfaceTypeMatch", rule.interfaceTypeMatch}};
}

// Both members are read before the assignment, so rule keeps its old value if either throws.
void from_json(const json& j, OnDemandRule& rule) {
    rule = {actionNamed(text(j, "action")), integer(j, "interfaceTypeMatch")};
}

void to_json(json& j, const TunnelProfile& p) {
    // Starting from an explicit array makes a profile without rules write [] and not null.
    json rules = json::array();
    for (const auto& r : p.onDemandRules)
        rules.push_back(r);
    json protocol = nullptr;
    if (p.protocol) {
        const auto& t = *p.protocol;
        protocol = {{"serverAddress", t.serverAddress},
                    {"username", t.username ? json(*t.username) : json(nullptr)},
                    {"providerBundleIdentifier", t.providerBundleIdentifier},
                    {"providerConfiguration", t.providerConfiguration},
                    {"disconnectOnSleep", t.disconnectOnSleep},
                    {"includeAllNetworks", t.includeAllNetworks},
                    {"excludeLocalNetworks", t.excludeLocalNetworks}};
    }
    j = {{"identifier", p.identifier},
         {"localizedDescription", p.localizedDescription ? json(*p.localizedDescription) : json(nullptr)},
         {"enabled", p.enabled},
         {"onDemandEnabled", p.onDemandEnabled},
         {"onDemandRules", rules},
         {"protocol", protocol}};
}

// Fills p member by member, so an error partway leaves p partly changed. Read into a fresh object
// and replace the old one after success, as TunnelProviderManager::loadFromPreferences() does.
void from_json(const json& j, TunnelProfile& p) {
    if (!j.is_object()) throw json::type_error::create(302, "profile must be an object", nullptr);
    p.identifier = text(j, "identifier");
    p.localizedDescription = optionalString(j, "localizedDescription");
    p.enabled = boolean(j, "enabled");
    p.onDemandEnabled = boolean(j, "onDemandEnabled");
    // p may already hold rules, and the loop appends.
    p.onDemandRules.clear();
    for (const auto& r : j.at("onDemandRules"))
        p.onDemandRules.push_back(r.get<OnDemandRule>());
    const auto& t = j.at("protocol");
    // The old protocol is dropped first and the new one is assembled in a local, so after an error
    // p has no protocol instead of a half-read one. Null is the valid form of a profile without a
    // protocol.
    p.protocol.reset();
    if (!t.is_null()) {
        TunnelProviderProtocol protocol;
        protocol.serverAddress = text(t, "serverAddress");
        protocol.username = optionalString(t, "username");
        protocol.providerBundleIdentifier = text(t, "providerBundleIdentifier");
        // Copied whole; beyond being an object, its contents are not checked here. Byte values
        // inside stay tagged until a reader calls dataOf().
        protocol.providerConfiguration = t.at("providerConfiguration");
        if (!protocol.providerConfiguration.is_object())
            throw json::type_error::create(302, "providerConfiguration must be an object", nullptr);
        protocol.disconnectOnSleep = boolean(t, "disconnectOnSleep");
        protocol.includeAllNetworks = boolean(t, "includeAllNetworks");
        protocol.excludeLocalNetworks = boolean(t, "excludeLocalNetworks");
        p.protocol = std::move(protocol);
    }
}

// The bytes "abc" become {"data": "YWJj"}. Base64 is needed because JSON strings must be valid
// UTF-8, which arbitrary bytes are not.
json dataValue(const std::string& bytes) {
    return json{{"data", crypto::base64Encode(bytes)}};
}

std::optional<std::string> dataOf(const json& value) {
    // Exactly one member is required, so an object that merely has a "data" key among others is
    // not mistaken for tagged bytes.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    const auto it = value.find("data");
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return crypto::base64Decode(it->get<std::string>());
}

} // namespace vorka::netext
