/*
 * Composes UTF-8 text through ICU's own string type. When ICU reports a failure, the input comes
 * back unchanged, so callers then compare the raw bytes.
 */
#include "api/models/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace vorka::api {

std::string canonicalComposed(std::string_view utf8) {
    // ICU takes the length as int32_t; a longer text must leave here, before the cast below.
    if (utf8.size() > std::size_t(INT32_MAX)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

} // namespace vorka::api
