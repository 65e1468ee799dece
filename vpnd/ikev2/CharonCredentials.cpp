/*
 * Matches a list against the pinned set and drops pins not listed.
 */
#include "vpnd/ikev2/CharonCredentials.h"

namespace vorka::vpnd {

bool CharonCredentials::listed(const std::vector<std::string>& held) {
    std::set<std::string> still;
    bool allOurs = true;
    for (const auto& der : held) {
        // A duplicate's pin has already moved to `still`, so it still counts as ours.
        if (auto node = pinned_.extract(der))
            still.insert(std::move(node));
        else if (!still.count(der))
            allOurs = false;
    }
    pinned_ = std::move(still);
    return allOurs;
}

} // namespace vorka::vpnd
