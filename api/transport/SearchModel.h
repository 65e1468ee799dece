#pragma once

#include "api/transport/Endpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::api {

// The list query of the notice list. Values are passed on as they are.
struct SearchModel {
    std::optional<std::string> startDate;
    std::optional<std::string> endDate;
    std::optional<std::string> target;
    std::optional<std::string> keyword;
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> size;
    std::optional<std::string> sort;

    static SearchModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;

    // One item per field that holds a value, in the order the server reads them.
    std::vector<QueryItem> queryItems() const;
};

} // namespace vorka::api
