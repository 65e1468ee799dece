/*
 * Carries the two legal texts under the short keys "tos" and "pp"; decode has no fallback for
 * either.
 */
#include "api/models/AppInfoModel.h"

namespace vorka::api {

AppInfoModel AppInfoModel::decode(const Keyed& c) {
    AppInfoModel m;
    m.termsOfUse = c.decodeChecked<std::string>("tos");
    m.privacyPolicy = c.decodeChecked<std::string>("pp");
    return m;
}

void AppInfoModel::encode(KeyedWriter& w) const {
    w.encode("tos", termsOfUse);
    w.encode("pp", privacyPolicy);
}

} // namespace vorka::api
