/*
 * Turns the personal VPN configuration into JSON and back, and tests its on-demand rules for a
 * connect rule. The writers emit null for an absent optional instead of leaving out the key,
 * because the readers look keys up with at() and throw when one is missing. Reading goes through
 * small typed helpers, so a wrong type or an unknown enum name surfaces as a json::exception.
 */
#include "platform/netext/PersonalConfiguration.h"

#include <initializer_list>
#include <utility>

namespace vorka::netext {

using nlohmann::json;

namespace {

// The cases' names, as plain text. Not nlohmann's enum macros: they keep a static table of JSON
// values, made on first use and destroyed by exit(), while the quit that Qt's exit(1) runs (its X
// server gone) still reads the configuration on the work pool, copying freed strings.
template <class E> using Names = std::initializer_list<std::pair<E, const char*>>;
const Names<DeadPeerDetectionRate> kRates = {{DeadPeerDetectionRate::none, "none"},
                                             {DeadPeerDetectionRate::low, "low"},
                                             {DeadPeerDetectionRate::medium, "medium"},
                                             {DeadPeerDetectionRate::high, "high"}};
const Names<IKEv2AuthenticationMethod> kMethods = {{IKEv2AuthenticationMethod::none, "none"},
                                                   {IKEv2AuthenticationMethod::certificate, "certificate"},
                                                   {IKEv2AuthenticationMethod::sharedSecret, "sharedSecret"}};

// A value without an entry falls back to the first pair, which is "none" in both tables, so that
// pair has to stay first.
template <class E> const char* nameOf(E value, Names<E> names) {
    for (const auto& [c, name] : names)
        if (c == value) return name;
    return names.begin()->second;
}

// Returns a reference into j, valid only while j lives. A missing key throws out_of_range from
// at(), a wrong type throws type_error.
const json& member(const json& j, const char* key, json::value_t type) {
    const auto& v = j.at(key);
    // nlohmann parses a non-negative integer such as 5 as number_unsigned, so a request for
    // number_integer has to accept both kinds.
    if (v.type() != type &&
        !(type == json::value_t::number_integer && v.type() == json::value_t::number_unsigned))
        throw json::type_error::create(302, std::string(key) + " has the wrong type", nullptr);
    return v;
}

std::string text(const json& j, const char* key) {
    return member(j, key, json::value_t::string).get<std::string>();
}

bool boolean(const json& j, const char* key) {
    return member(j, key, json::value_t::boolean).get<bool>();
}

std::optional<std::string> optionalText(const json& j, const char* key) {
    // Only an explicit null means none; a missing key still throws.
    if (j.at(key).is_null()) return std::nullopt;
    return text(j, key);
}

// An unknown text is refused, never taken for the first case.
template <class E> E enumeration(const json& j, const char* key, Names<E> names) {
    const auto& v = member(j, key, json::value_t::string).get_ref<const std::string&>();
    for (const auto& [c, name] : names)
        if (v == name) return c;
    throw json::type_error::create(302, std::string(key) + " has an unknown value", nullptr);
}

} // namespace

bool PersonalConfiguration::connectsOnDemand() const {
    if (!onDemandEnabled) return false;
    // One matching rule anywhere in the list is enough, whatever stands before it. A connect rule
    // with a nonzero interfaceTypeMatch does not count.
    for (const auto& rule : onDemandRules)
        if (rule.action == OnDemandRule::Action::connect && rule.interfaceTypeMatch == 0) return true;
    return false;
}

void to_json(json& j, const IKEv2Protocol& p) {
    j = {{"serverAddress", p.serverAddress},
         {"remoteIdentifier", p.remoteIdentifier},
         {"disconnectOnSleep", p.disconnectOnSleep},
         {"deadPeerDetectionRate", nameOf(p.deadPeerDetectionRate, kRates)},
         {"authenticationMethod", nameOf(p.authenticationMethod, kMethods)},
         {"useExtendedAuthentication", p.useExtendedAuthentication},
         {"username", p.username ? json(*p.username) : json(nullptr)}};
}

void from_json(const json& j, IKEv2Protocol& p) {
    // Fields are replaced one by one, so a throw part way leaves p half updated;
    // loadFromPreferences reads into a fresh object and keeps its old copy intact.
    if (!j.is_object()) throw json::type_error::create(302, "protocol must be an object", nullptr);
    p.serverAddress = text(j, "serverAddress");
    p.remoteIdentifier = text(j, "remoteIdentifier");
    p.disconnectOnSleep = boolean(j, "disconnectOnSleep");
    p.deadPeerDetectionRate = enumeration(j, "deadPeerDetectionRate", kRates);
    p.authenticationMethod = enumeration(j, "authenticationMethod", kMethods);
    p.useExtendedAuthentication = boolean(j, "useExtendedAuthentication");
    p.username = optionalText(j, "username");
    // The JSON has no key for the reference, so clearing it keeps a reused p from pairing an old
    // password with the settings just read.
    p.passwordReference.reset();
}

void to_json(json& j, const PersonalConfiguration& c) {
    // Starting from json::array() makes an empty rule list travel as []; a default json would be
    // null, which the reader refuses.
    json rules = json::array();
    for (const auto& r : c.onDemandRules)
        rules.push_back(r);
    j = {{"localizedDescription", c.localizedDescription ? json(*c.localizedDescription) : json(nullptr)},
         {"enabled", c.enabled},
         {"onDemandEnabled", c.onDemandEnabled},
         {"onDemandRules", rules},
         {"protocol", c.protocol ? json(*c.protocol) : json(nullptr)}};
}

void from_json(const json& j, PersonalConfiguration& c) {
    if (!j.is_object()) throw json::type_error::create(302, "configuration must be an object", nullptr);
    c.localizedDescription = optionalText(j, "localizedDescription");
    c.enabled = boolean(j, "enabled");
    c.onDemandEnabled = boolean(j, "onDemandEnabled");
    c.onDemandRules.clear();
    for (const auto& r : member(j, "onDemandRules", json::value_t::array))
        c.onDemandRules.push_back(r.get<OnDemandRule>());
    // Reset first, as the rules are cleared above, so a reused c keeps no old protocol when the
    // JSON holds null.
    c.protocol.reset();
    if (!j.at("protocol").is_null()) c.protocol = j.at("protocol").get<IKEv2Protocol>();
}

} // namespace vorka::netext
