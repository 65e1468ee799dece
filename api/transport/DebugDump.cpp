#include "api/transport/DebugDump.h"

#include <algorithm>
#include <cctype>

namespace vorka::api::dump {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool looksLikeKeyMaterial(std::string_view text) {
    return text.find("PRIVATE KEY") != std::string_view::npos ||
           text.find("<key>") != std::string_view::npos || text.find("<tls-") != std::string_view::npos;
}

void mask(Json& j) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (isSecretName(it.key()) && !it.value().is_null())
                it.value() = kMask;
            else
                mask(it.value());
        }
    } else if (j.is_array()) {
        for (auto& element : j)
            mask(element);
    } else if (j.is_string() && looksLikeKeyMaterial(j.get_ref<const std::string&>())) {
        j = kMask;
    }
}

// Parsed through the document reader, which refuses absurd nesting before anything recursive
// walks it.
std::optional<Json> parse(std::string_view text) {
    try {
        return JsonDocument::parse(text).root();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

bool isSecretName(std::string_view name) {
    const std::string n = lower(name);
    if (n.size() >= 2 && n.compare(n.size() - 2, 2, "pw") == 0) return true;
    for (std::string_view word :
         {"password", "passwd", "token", "secret", "authorization", "zelt-rt", "cryptionkey"})
        if (n.find(word) != std::string::npos) return true;
    return false;
}

std::string headers(const HeaderMap& headers) {
    std::string out = "[";
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + name + "\": \"" + (isSecretName(name) ? std::string(kMask) : value) + "\"";
    }
    return out + "]";
}

std::string requestBody(const std::optional<std::string>& body) {
    if (!body) return {};
    auto j = parse(*body);
    if (!j) return {};
    mask(*j);
    return j->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> replyBody(std::string_view body) {
    auto j = parse(body);
    if (!j || !(j->is_object() || j->is_array())) return std::nullopt;
    mask(*j);
    return j->dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace vorka::api::dump
