#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorka::app {

// The numbers of a dotted version: empty pieces and pieces that are not a signed decimal integer
// ("0-beta", "x") are dropped, the rest keep their order.
std::vector<std::int64_t> versionNumbers(std::string_view version);

// True when the running version is lower than the server's over the shorter of the two lists.
// Extra positions of the longer list are never looked at; no running version or an empty list on
// either side answers false.
bool needsUpdate(std::string_view serverVersion, std::optional<std::string_view> runningVersion);

} // namespace vorka::app
