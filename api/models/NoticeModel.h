#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <string>

namespace vorka::api {

// One row of the notice list; identified by the notice number.
struct NoticeModel {
    std::int64_t no = 0;
    std::string title;
    std::string adminID;
    std::int64_t views = 0;
    std::string registDate;

    std::int64_t id() const { return no; }
    bool operator==(const NoticeModel&) const = default;

    static NoticeModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
