#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::api {

// The input of the find-ID request.
struct IDFindDataModel {
    std::string memberName;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> contact;

    void encode(KeyedWriter& w) const;
};

// The input of the paged search for the IDs registered under a name and a contact.
struct IDsFindDataModel {
    std::string memberName;
    std::string contact;
    std::int64_t page = 0;
    std::int64_t size = 0;

    void encode(KeyedWriter& w) const;
};

// One row of that search; read with the reader's plain reads.
struct IDsFindModel {
    std::string memberID;

    static IDsFindModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
