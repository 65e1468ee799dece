/*
 * Reads and writes one row of the notice list; the author falls back to an empty text and the view
 * count to zero, and both are written even then.
 */
#include "api/models/NoticeModel.h"

namespace vorka::api {

NoticeModel NoticeModel::decode(const Keyed& c) {
    NoticeModel m;
    m.no = c.decodeChecked<std::int64_t>("no");
    m.title = c.decodeChecked<std::string>("title");
    m.adminID = c.decodeCheckedIfPresent<std::string>("regAdmId").value_or("");
    m.views = c.decodeCheckedIfPresent<std::int64_t>("views").value_or(0);
    m.registDate = c.decodeChecked<std::string>("regDate");
    return m;
}

void NoticeModel::encode(KeyedWriter& w) const {
    w.encode("regAdmId", adminID);
    w.encode("regDate", registDate);
    w.encode("no", no);
    w.encode("title", title);
    w.encode("views", views);
}

} // namespace vorka::api
