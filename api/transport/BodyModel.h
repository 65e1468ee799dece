#pragma once

#include "api/transport/Json.h"

#include <cstdint>
#include <vector>

namespace vorka::api {

// The standard reply envelope: {"status": Bool, "data": T}. The status is not judged here.
template <class T> struct BodyModel {
    bool status = false;
    T data{};

    static BodyModel decode(const Keyed& c) {
        BodyModel m;
        m.status = c.decodeChecked<bool>("status");
        m.data = c.decodeChecked<T>("data");
        return m;
    }
    void encode(KeyedWriter& w) const {
        w.encode("status", status);
        w.encode("data", data);
    }
};

struct PaginationModel {
    std::int64_t totalElements = 0;
    std::int64_t totalPages = 0;

    static PaginationModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
    bool operator==(const PaginationModel&) const = default;
};

// The paged envelope of list replies; an absent or null "data" is an empty page.
template <class T> struct PageBodyModel {
    bool status = false;
    std::vector<T> data;
    PaginationModel pagination;

    static PageBodyModel decode(const Keyed& c) {
        PageBodyModel m;
        m.status = c.decodeChecked<bool>("status");
        m.data = c.decodeCheckedIfPresent<std::vector<T>>("data").value_or(std::vector<T>{});
        m.pagination = c.decodeChecked<PaginationModel>("pagination");
        return m;
    }
    void encode(KeyedWriter& w) const {
        w.encode("status", status);
        w.encode("data", data);
        w.encode("pagination", pagination);
    }
};

// The bare {"status": Bool} of the check operations.
struct StatusModel {
    bool status = false;

    static StatusModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// The reply of operations whose body is not read. The client never decodes it.
struct EmptyModel {
    void encode(KeyedWriter&) const {}
};

// Accepts any JSON value and keeps nothing: the reply of the token refresh.
struct AnyDecodable {};

template <> struct Decodable<EmptyModel> {
    static EmptyModel decode(const Value&) { return {}; }
};
template <> struct Decodable<AnyDecodable> {
    // The document has parsed, so any value is accepted.
    static AnyDecodable decode(const Value&) { return {}; }
};

struct TokenModel {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;

    static TokenModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
