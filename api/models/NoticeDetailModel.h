#pragma once

#include "api/models/UUID.h"
#include "api/transport/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::api {

// The short form of the notice before or after a detail; identified by the notice number.
struct NoticeSimpleModel {
    std::string title;
    std::string registDate;
    std::int64_t views = 0;
    std::int64_t no = 0;

    std::int64_t id() const { return no; }

    static NoticeSimpleModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// One attachment. It has no server number, so every construction and decoding draws a new id.
struct FileInfoModel {
    std::optional<std::string> fileName;
    std::optional<std::int64_t> fileSize;
    std::optional<std::string> url;
    UUID id;

    static FileInfoModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// One notice with its HTML body, attachments and neighbours.
struct NoticeDetailModel {
    std::string title;
    std::string adminID;
    std::string registDate;
    std::string content; // an HTML fragment
    std::int64_t views = 0;
    std::vector<FileInfoModel> fileInfos;
    std::optional<NoticeSimpleModel> preNotiData;
    std::optional<NoticeSimpleModel> nextNotiData;

    static NoticeDetailModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
