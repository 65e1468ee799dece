// Feeds arbitrary bytes to the packet guard's netlink readers: each answers with what it found,
// never reads past the bytes, and a transaction's news needs its generation message.
#include "platform/net/NetlinkNews.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vorka::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy: the sanitizer sees any read past its end.
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const auto& prefix : linkPrefixes(bytes.data(), bytes.size()))
        if (prefix.prefix.empty() || prefix.prefix.find('/') == std::string::npos) std::abort();
    NftablesNews whole({"vorka_guard", "vorka_dns"}, 1);
    whole.read(bytes.data(), bytes.size());
    // The same bytes in uneven datagrams.
    NftablesNews pieces({"vorka_guard"}, 1);
    const std::size_t step = size % 13 + 1;
    for (std::size_t at = 0; at < size; at += step)
        pieces.read(bytes.data() + at, std::min(step, size - at));
    return 0;
}
