/*
 * Maps the two find-ID requests and the result row to their JSON keys; the requests are only
 * written, while the row is also read.
 */
#include "api/models/IDFindDataModel.h"

namespace vorka::api {

void IDFindDataModel::encode(KeyedWriter& w) const {
    w.encode("mberNm", memberName);
    w.encodeIfPresent("email", email);
    w.encodeIfPresent("phone", phone);
    w.encodeIfPresent("contact", contact);
}

void IDsFindDataModel::encode(KeyedWriter& w) const {
    w.encode("mberNm", memberName);
    // Always written here, while the other request leaves out a contact without a value.
    w.encode("contact", contact);
    w.encode("page", page);
    w.encode("size", size);
}

IDsFindModel IDsFindModel::decode(const Keyed& c) {
    return IDsFindModel{c.decode<std::string>("mberId")};
}

void IDsFindModel::encode(KeyedWriter& w) const {
    w.encode("mberId", memberID);
}

} // namespace vorka::api
