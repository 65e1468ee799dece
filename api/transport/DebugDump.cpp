#include "api/transport/DebugDump.h"

#include "platform/text/JsonReader.h"

#include <algorithm>
#include <cctype>

namespace vorka::api::dump {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isTagCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// A line that opens an inline block ("<secret>", "<pkcs12>", "  <Key> # note", ...): openvpn profiles
// carry their keys in such blocks, whatever the tag, and where a hostile profile makes one end is
// no concern here, so the whole value goes.
bool opensInlineBlock(std::string_view line) {
    size_t i = 0;
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\v' || line[i] == '\f'))
        ++i;
    if (i >= line.size() || line[i] != '<') return false;
    size_t end = i + 1;
    if (end < line.size() && line[end] == '/') ++end;
    const size_t nameStart = end;
    while (end < line.size() && isTagCharacter(line[end]))
        ++end;
    return end > nameStart && end < line.size() && line[end] == '>';
}

bool looksLikeKeyMaterial(std::string_view text) {
    if (text.find("PRIVATE KEY") != std::string_view::npos ||
        text.find("-----BEGIN ") != std::string_view::npos)
        return true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (opensInlineBlock(text.substr(0, end))) return true;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return false;
}

// Masks what must not be printed; true when anything was.
template <class J> bool mask(J& j) {
    bool masked = false;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (isSecretName(it.key()) && !it.value().is_null()) {
                it.value() = kMask;
                masked = true;
            } else {
                masked = mask(it.value()) || masked;
            }
        }
    } else if (j.is_array()) {
        for (auto& element : j)
            masked = mask(element) || masked;
    } else if (j.is_string() && looksLikeKeyMaterial(j.template get_ref<const typename J::string_t&>())) {
        j = kMask;
        masked = true;
    }
    return masked;
}

// Keeping the keys in the order they came. The reader refuses absurd nesting before anything
// recursive walks the document, and adds each key without looking for it among the others, which
// nlohmann's ordered parser does at a cost that grows with the square of their number.
std::optional<OrderedJson> parse(std::string_view text) {
    auto read = text::readOrderedJson(text);
    if (!read.error.empty()) return std::nullopt;
    return std::move(read.value);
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
    // As it was sent, unless something had to be masked.
    if (!mask(*j)) return *body;
    return j->dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<std::string> replyBody(std::string_view body) {
    auto j = parse(body);
    if (!j || !(j->is_object() || j->is_array())) return std::nullopt;
    mask(*j);
    return j->dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace vorka::api::dump
