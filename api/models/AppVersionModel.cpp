/*
 * Reads and writes the version record, keeping absent file details as empty optionals rather than
 * empty strings.
 */
#include "api/models/AppVersionModel.h"

namespace vorka::api {

AppVersionModel AppVersionModel::decode(const Keyed& c) {
    AppVersionModel m;
    // The key itself is read as required, but a value that matches no OSPlatform only leaves the
    // field empty, and decoding goes on.
    m.platform = fromRawValue<OSPlatform>(c.decodeChecked<std::string>("platform"));
    m.fileName = c.decodeCheckedIfPresent<std::string>("fileName");
    m.version = c.decodeChecked<std::string>("version");
    m.filePath = c.decodeCheckedIfPresent<std::string>("filePath");
    return m;
}

void AppVersionModel::encode(KeyedWriter& w) const {
    w.encodeIfPresent("platform", platform);
    w.encodeIfPresent("fileName", fileName);
    w.encode("version", version);
    w.encodeIfPresent("filePath", filePath);
}

} // namespace vorka::api
