#include "platform/text/JsonReader.h"

#include <new>
#include <optional>
#include <vector>

namespace vorka::text {

namespace {

using Json = nlohmann::json;

std::string capped(std::string text) {
    if (text.size() > kMaxJsonErrorSize) text = text.substr(0, kMaxJsonErrorSize) + "...";
    return text;
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string untagged(const char* what) {
    const std::string_view text(what);
    const auto tag = text.find("] ");
    return std::string(
        text.starts_with("[json.exception.") && tag != std::string_view::npos ? text.substr(tag + 2) : text);
}

// Builds the document from nlohmann's SAX events as its own DOM parser does, with one level of
// work per event: the callback parser it replaces scanned a parent again after every closing
// bracket, which made a wide array of empty objects cost the square of its length. Arrays and
// objects past the depth limit are counted, not built, so a deep text costs no more than its
// length either.
class Builder {
public:
    explicit Builder(Json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(Json::number_integer_t v) { return add(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v); }
    bool string(Json::string_t& v) { return add(std::move(v)); }
    bool binary(Json::binary_t&) { return false; } // only binary formats have these
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t& k) {
        if (skipped_ == 0) key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
        if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
            syntax_.emplace(*syntax);
            error_ = capped(untagged(e.what()));
        } else {
            // The one other fault the parser reports: a number beyond a double's range.
            unholdable_ = true;
            error_ = capped("a number out of range: " + token);
        }
        return false;
    }

    bool deep() const { return deep_; }
    bool unholdable() const { return unholdable_; }
    const std::optional<Json::parse_error>& syntax() const { return syntax_; }
    const std::string& error() const { return error_; }

private:
    template <class V> Json* place(V&& v) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json& top = *open_.back();
        if (top.is_array()) {
            top.emplace_back(std::forward<V>(v));
            return &top.back();
        }
        // A repeated key keeps the last value, as nlohmann's own parser does.
        Json& slot = top[std::move(key_)];
        slot = Json(std::forward<V>(v));
        return &slot;
    }

    template <class V> bool add(V&& v) {
        if (skipped_ == 0) place(std::forward<V>(v));
        return true;
    }

    bool open(Json::value_t kind) {
        if (skipped_ > 0 || open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            deep_ = true;
            ++skipped_;
        } else {
            // An open container is its parent's last member, so no later insertion moves it.
            open_.push_back(place(kind));
        }
        return true;
    }

    bool close() {
        if (skipped_ > 0)
            --skipped_;
        else
            open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    std::size_t skipped_ = 0; // open containers past the limit
    Json::string_t key_;
    bool deep_ = false;
    bool unholdable_ = false;
    std::optional<Json::parse_error> syntax_;
    std::string error_;
};

struct Outcome {
    JsonRead read;
    std::optional<Json::parse_error> syntax; // the parser's own exception, for readJsonOrThrow
};

Outcome readWhole(std::string_view bytes) {
    Outcome out;
    JsonRead& read = out.read;
    Json root = Json::value_t::discarded;
    // JSON has no raw NUL, in a string or out of one, and nlohmann's parser takes one for the end
    // of the text: what followed it would be left unread rather than refused.
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        read.value = Json::value_t::discarded;
        read.error = "a NUL byte at offset " + std::to_string(nul);
        return out;
    }
    try {
        Builder builder(root);
        const bool whole =
            Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
        if (whole && !builder.deep()) {
            read.value = std::move(root);
            return out;
        }
        if (builder.syntax()) {
            out.syntax.emplace(*builder.syntax());
        } else {
            read.outline = std::move(root);
        }
        read.error =
            whole ? "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels" : builder.error();
    } catch (const std::bad_alloc&) {
        read.outline = Json::value_t::discarded;
        read.error = "too large to hold in memory";
    } catch (const std::exception& e) {
        // Nothing else is known to throw; whatever does is a refusal all the same.
        read.outline = Json::value_t::discarded;
        read.error = capped(untagged(e.what()));
    }
    read.value = Json::value_t::discarded;
    return out;
}

} // namespace

JsonRead readJson(std::string_view bytes) {
    return readWhole(bytes).read;
}

Json readJsonOrThrow(std::string_view bytes) {
    auto out = readWhole(bytes);
    if (out.syntax) throw *out.syntax;
    if (!out.read.error.empty()) throw Json::parse_error::create(101, 0, out.read.error, nullptr);
    return std::move(out.read.value);
}

} // namespace vorka::text
