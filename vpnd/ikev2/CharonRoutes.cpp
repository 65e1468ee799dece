#include "vpnd/ikev2/CharonRoutes.h"

#include <variant>

namespace vorka::vpnd {

net::TableHold::Own charonRoutesOf(const vici::Message& sa) {
    net::TableHold::Own own;
    if (const auto* vips = sa.list("local-vips")) own.sources = *vips;
    const auto* children = sa.section("child-sas");
    if (!children) return own;
    for (const auto& child : children->entries()) {
        const auto* section = std::get_if<vici::Message>(&child.value);
        const auto* remote = section ? section->list("remote-ts") : nullptr;
        if (!remote) continue;
        for (std::string selector : *remote) {
            // "10.0.0.0/16[tcp/80]": its prefix; a range of addresses has none, and then any
            // route from its addresses is the tunnel's.
            selector = selector.substr(0, selector.find('['));
            if (selector.find('-') != std::string::npos || selector.find('/') == std::string::npos) {
                own.selectors.clear();
                return own;
            }
            own.selectors.push_back(selector);
        }
    }
    return own;
}

} // namespace vorka::vpnd
