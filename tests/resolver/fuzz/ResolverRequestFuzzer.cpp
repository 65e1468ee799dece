// Feeds arbitrary lines to the resolver writer's reading of vpnd's requests. Each is a request or
// refused with std::invalid_argument (the writer answers that as a refusal; anything else would be
// taken for a failure to write the file, and an exception that escapes ends the run as a crash). A
// request taken is one vpnd could have sent: written again, it reads back the same.

#include "platform/net/ResolverWriterClient.h"

#include "tests/support/FuzzFinding.h"

#include <stdexcept>

using vorka::test::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka::net;
    const std::string line(reinterpret_cast<const char*>(data), size);
    ResolverRequest request;
    try {
        request = parseResolverRequest(line);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::exception& e) {
        finding("refused with something other than invalid_argument", e.what());
    }
    std::string again;
    try {
        again = encodeResolverRequest(request);
    } catch (const std::exception& e) {
        finding("a request taken cannot be written again", e.what());
    }
    const auto back = parseResolverRequest(again.substr(0, again.size() - 1));
    if (back.kind != request.kind || back.interfaceName != request.interfaceName ||
        back.dns.servers != request.dns.servers || back.dns.searchDomains != request.dns.searchDomains)
        finding("written again, the request changed", again);
    return 0;
}
