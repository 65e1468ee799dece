/*
 * Turns the parsed JSON of vpnd's lines into the typed values VpndClient works with. A reply goes
 * through tookRequest first, and one it turns down becomes the exception that refusalOf builds.
 * Status events and the profile views inside accepted replies go through profileStatusOf, whose
 * result replaces that profile's entry in the client's status cache.
 */
#include "platform/netext/VpndReply.h"

#include "platform/text/JsonReader.h"

#include <cmath>

namespace vorka::netext {

using nlohmann::json;

namespace {
// A member of an object that is text, or none.
const std::string* textOf(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // The pointer reaches into the object itself, so it is good only while that object lives
    // unchanged.
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}
} // namespace

bool tookRequest(const json& reply) {
    if (!reply.is_object()) return false;
    const auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

VPNError refusalOf(const json& reply) {
    constexpr int generic = static_cast<int>(VPNError::Code::configurationReadWriteFailed);
    constexpr int last = static_cast<int>(VPNError::Code::anotherUserConnected);
    // Declared out here because error may refer to it until the return.
    const json none;
    const auto given = reply.is_object() ? reply.find("error") : reply.end();
    const json& error = reply.is_object() && given != reply.end() ? *given : none;
    int code = generic;
    if (error.is_object())
        if (const auto it = error.find("code"); it != error.end())
            code = text::wholeNumber<int>(*it).value_or(generic);
    // Must come before the cast: 0 or 8 becomes 5, while 7 is kept. A code added to the enum reads
    // as 5 too until last names it.
    if (code < 1 || code > last) code = generic;
    const auto* message = textOf(error, "message");
    const auto* kind = textOf(error, "failure");
    return VPNError(static_cast<VPNError::Code>(code), message ? *message : std::string(),
                    kind ? failureKindOf(*kind) : FailureKind::other);
}

std::optional<std::pair<std::string, VpndStatus>> profileStatusOf(const json& view) {
    const auto* identifier = textOf(view, "identifier");
    if (!identifier) return std::nullopt;
    const auto given = view.find("status");
    const auto number = given != view.end() ? text::wholeNumber<int>(*given) : std::nullopt;
    // With no number the cached status stays as it was; a number outside 0 to 5, such as 9,
    // overwrites it with invalid.
    if (!number) return std::nullopt;
    VpndStatus status;
    status.status = statusFromNumber(*number);
    // Converting seconds past the clock's range (1e300) to its ticks is undefined.
    if (const auto date = view.find("connectedDate");
        date != view.end() && date->is_number() && std::abs(date->get<double>()) < 1e11)
        status.connectedDate = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(date->get<double>())));
    // An older vpnd sends none; a longer one than any reason is cut.
    if (const auto* reason = textOf(view, "reason")) status.reason = reason->substr(0, kMaxReasonSize);
    // A kind that comes without a reason is dropped, leaving other.
    if (const auto* kind = textOf(view, "failure"); status.reason && kind)
        status.failure = failureKindOf(*kind);
    return std::make_pair(*identifier, std::move(status));
}

} // namespace vorka::netext
