/*
 * Reads and writes a notice in detail, together with its attachments and the short forms of its
 * neighbours. Fields read without a fallback take their value straight from the JSON, while the
 * view count, author and attachment list fall back to zero or empty. Those fallbacks are written
 * out again as ordinary values, but a neighbour without a value stays off the wire.
 */
#include "api/models/NoticeDetailModel.h"

namespace vorka::api {

NoticeSimpleModel NoticeSimpleModel::decode(const Keyed& c) {
    NoticeSimpleModel m;
    m.title = c.decodeChecked<std::string>("title");
    m.registDate = c.decodeChecked<std::string>("regDate");
    m.views = c.decodeCheckedIfPresent<std::int64_t>("views").value_or(0);
    m.no = c.decodeChecked<std::int64_t>("no");
    return m;
}

void NoticeSimpleModel::encode(KeyedWriter& w) const {
    w.encode("regDate", registDate);
    w.encode("title", title);
    w.encode("views", views);
    w.encode("no", no);
}

FileInfoModel FileInfoModel::decode(const Keyed& c) {
    FileInfoModel m;
    m.fileName = c.decodeIfPresent<std::string>("fileName");
    m.fileSize = c.decodeIfPresent<std::int64_t>("fileSize");
    m.url = c.decodeIfPresent<std::string>("url");
    return m;
}

// The locally drawn id is not written, so it does not survive writing and reading back.
void FileInfoModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("fileName", fileName);
    w.encodeIfPresent("fileSize", fileSize);
    w.encodeIfPresent("url", url);
}

NoticeDetailModel NoticeDetailModel::decode(const Keyed& c) {
    NoticeDetailModel m;
    m.title = c.decodeChecked<std::string>("title");
    m.adminID = c.decodeCheckedIfPresent<std::string>("regAdmId").value_or("");
    m.registDate = c.decodeChecked<std::string>("regDate");
    m.content = c.decodeChecked<std::string>("content");
    m.views = c.decodeCheckedIfPresent<std::int64_t>("views").value_or(0);
    // Without a list the notice gets an empty vector, so callers can loop over the attachments
    // without a presence check.
    m.fileInfos = c.decodeCheckedIfPresent<std::vector<FileInfoModel>>("fileInfos")
                      .value_or(std::vector<FileInfoModel>{});
    // Stays empty when there is no such neighbour, which keeps that case apart from a notice with
    // blank fields.
    m.preNotiData = c.decodeCheckedIfPresent<NoticeSimpleModel>("preNotiData");
    m.nextNotiData = c.decodeCheckedIfPresent<NoticeSimpleModel>("nextNotiData");
    return m;
}

void NoticeDetailModel::encode(KeyedWriter& w) const {
    w.encode("regAdmId", adminID);
    w.encode("regDate", registDate);
    w.encode("title", title);
    w.encode("content", content);
    w.encode("views", views);
    w.encode("fileInfos", fileInfos);
    w.encodeIfPresent("preNotiData", preNotiData);
    w.encodeIfPresent("nextNotiData", nextNotiData);
}

} // namespace vorka::api
