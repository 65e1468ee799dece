// Feeds arbitrary lines to the app's reading of vpnd's replies and events: whether a request was
// taken, its refusal and a profile's status. Nothing may be thrown (an escaping exception ends the
// run as a crash), a refusal's code is always one of ours and a reason never longer than a reason.

#include "platform/netext/VpndReply.h"
#include "platform/text/JsonReader.h"

#include "tests/support/FuzzFinding.h"

namespace {

using nlohmann::json;
using vorka::test::finding;
namespace netext = vorka::netext;

void status(const json& view) {
    const auto read = netext::profileStatusOf(view);
    if (read && read->second.reason && read->second.reason->size() > netext::kMaxReasonSize)
        finding("a reason longer than any", view.dump());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message =
        vorka::text::readJson(std::string_view(reinterpret_cast<const char*>(data), size)).value;
    if (!netext::tookRequest(message)) {
        const auto refusal = netext::refusalOf(message);
        const int code = static_cast<int>(refusal.code());
        if (code < 1 || code > static_cast<int>(netext::VPNError::Code::anotherUserConnected))
            finding("a refusal's code that is not ours", message.dump());
    }
    status(message);
    if (!message.is_object()) return 0;
    for (const char* key : {"profile", "configuration"})
        if (const auto it = message.find(key); it != message.end()) status(*it);
    if (const auto it = message.find("profiles"); it != message.end() && it->is_array())
        for (const auto& view : *it)
            status(view);
    return 0;
}
