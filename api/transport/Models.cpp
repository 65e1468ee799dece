/*
 * Maps the small shared models to and from JSON objects, and the search model to URL query items
 * as well. The choice of read sets the failure a caller sees: checked reads throw APIClientError
 * naming the field, plain reads let DecodingError through, and the IfPresent reads turn an absent
 * or null key into an empty optional. Writing mirrors this by leaving empty optionals out.
 */
#include "api/transport/BodyModel.h"
#include "api/transport/CodeMessageModel.h"
#include "api/transport/SearchModel.h"

namespace vorka::api {

CodeMessageModel CodeMessageModel::decode(const Keyed& c) {
    CodeMessageModel m;
    // Both keys are required; a missing or null one becomes decodingFailed with the key's name.
    m.code = c.decodeChecked<std::string>("code");
    m.message = c.decodeChecked<std::string>("message");
    return m;
}

void CodeMessageModel::encode(KeyedWriter& w) const {
    w.encode("code", code);
    w.encode("message", message);
}

PaginationModel PaginationModel::decode(const Keyed& c) {
    PaginationModel m;
    // Plain reads, so a missing count surfaces as DecodingError.
    m.totalElements = c.decode<std::int64_t>("totalElements");
    m.totalPages = c.decode<std::int64_t>("totalPages");
    return m;
}

void PaginationModel::encode(KeyedWriter& w) const {
    w.encode("totalElements", totalElements);
    w.encode("totalPages", totalPages);
}

StatusModel StatusModel::decode(const Keyed& c) {
    return StatusModel{c.decode<bool>("status")};
}

void StatusModel::encode(KeyedWriter& w) const {
    w.encode("status", status);
}

TokenModel TokenModel::decode(const Keyed& c) {
    // The keys match the header names that Endpoint::addTokens sets. Either token may be absent
    // without failing the read.
    return TokenModel{c.decodeIfPresent<std::string>("Authorization"),
                      c.decodeIfPresent<std::string>("ZELT-RT")};
}

void TokenModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("Authorization", accessToken);
    w.encodeIfPresent("ZELT-RT", refreshToken);
}

SearchModel SearchModel::decode(const Keyed& c) {
    SearchModel m;
    m.startDate = c.decodeIfPresent<std::string>("startDate");
    m.endDate = c.decodeIfPresent<std::string>("endDate");
    m.target = c.decodeIfPresent<std::string>("target");
    m.keyword = c.decodeIfPresent<std::string>("keyword");
    m.page = c.decodeIfPresent<std::int64_t>("page");
    m.size = c.decodeIfPresent<std::int64_t>("size");
    m.sort = c.decodeIfPresent<std::string>("sort");
    return m;
}

void SearchModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("startDate", startDate);
    w.encodeIfPresent("endDate", endDate);
    w.encodeIfPresent("target", target);
    w.encodeIfPresent("keyword", keyword);
    w.encodeIfPresent("page", page);
    w.encodeIfPresent("size", size);
    w.encodeIfPresent("sort", sort);
}

// Only unset fields are skipped: an empty keyword still yields an item, and page 0 yields "0".
// Values go out unescaped, and size and page come last, unlike the order in encode.
std::vector<QueryItem> SearchModel::queryItems() const {
    std::vector<QueryItem> items;
    auto text = [&](const char* name, const std::optional<std::string>& v) {
        if (v) items.push_back({name, *v});
    };
    auto number = [&](const char* name, const std::optional<std::int64_t>& v) {
        if (v) items.push_back({name, std::to_string(*v)});
    };
    text("startDate", startDate);
    text("endDate", endDate);
    text("target", target);
    text("keyword", keyword);
    text("sort", sort);
    number("size", size);
    number("page", page);
    return items;
}

} // namespace vorka::api
