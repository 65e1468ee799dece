#pragma once

#include "api/transport/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

// The canonical composed form (NFC) of a UTF-8 text, so that canonically equivalent texts (a
// Hangul syllable sent as its jamo, for one) compare equal.
std::string canonicalComposed(std::string_view utf8);

// The case whose raw text is canonically equivalent to the given text; letter case counts and
// nothing is trimmed.
template <class E> std::optional<E> fromCanonicalText(std::string_view text) {
    if (auto exact = fromRawValue<E>(text)) return exact;
    const std::string composed = canonicalComposed(text);
    for (const auto& [e, raw] : EnumTexts<E>::values)
        if (canonicalComposed(raw) == composed) return e;
    return std::nullopt;
}

} // namespace vorka::api
