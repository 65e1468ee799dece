#include "platform/text/JsonReader.h"

#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace vorka::text {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A reason quotes the peer's token: cut to a length, and with every byte past ASCII written as
// \xNN, so that whoever prints it as JSON or logs it has valid UTF-8 in hand.
std::string capped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text.substr(0, kMaxJsonErrorSize)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    if (text.size() > kMaxJsonErrorSize) out += "...";
    return out;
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
template <class J> class Builder {
public:
    explicit Builder(J& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(typename J::number_integer_t v) { return add(v); }
    bool number_unsigned(typename J::number_unsigned_t v) { return add(v); }
    bool number_float(typename J::number_float_t v, const typename J::string_t&) { return add(v); }
    bool string(typename J::string_t& v) { return add(std::move(v)); }
    bool binary(typename J::binary_t&) { return false; } // only binary formats have these
    bool start_object(std::size_t) { return open(J::value_t::object); }
    bool start_array(std::size_t) { return open(J::value_t::array); }
    bool key(typename J::string_t& k) {
        if (skipped_ == 0) key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
        if (const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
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
    const std::optional<nlohmann::json::parse_error>& syntax() const { return syntax_; }
    const std::string& error() const { return error_; }

private:
    template <class V> J* place(V&& v) {
        if (open_.empty()) {
            root_ = J(std::forward<V>(v));
            return &root_;
        }
        J& top = *open_.back();
        if (top.is_array()) {
            top.emplace_back(std::forward<V>(v));
            return &top.back();
        }
        if constexpr (std::is_same_v<J, OrderedJson>) {
            // An ordered object finds a key by looking at every member: members are added as
            // they come instead, a repeated key's too.
            auto& members = top.template get_ref<typename J::object_t&>();
            members.emplace_back(std::move(key_), J(std::forward<V>(v)));
            return &members.back().second;
        } else {
            // A repeated key keeps the last value, as nlohmann's own parser does.
            J& slot = top[std::move(key_)];
            slot = J(std::forward<V>(v));
            return &slot;
        }
    }

    template <class V> bool add(V&& v) {
        if (skipped_ == 0) place(std::forward<V>(v));
        return true;
    }

    bool open(typename J::value_t kind) {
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

    J& root_;
    std::vector<J*> open_;
    std::size_t skipped_ = 0; // open containers past the limit
    typename J::string_t key_;
    bool deep_ = false;
    bool unholdable_ = false;
    std::optional<nlohmann::json::parse_error> syntax_;
    std::string error_;
};

template <class J> struct Outcome {
    J value = J::value_t::discarded;
    J outline = J::value_t::discarded;
    std::string error;
    std::optional<Json::parse_error> syntax; // the parser's own exception, for readJsonOrThrow
};

template <class J> Outcome<J> readWhole(std::string_view bytes) {
    Outcome<J> out;
    // JSON has no raw NUL, in a string or out of one, and nlohmann's parser takes one for the end
    // of the text: what followed it would be left unread rather than refused.
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        out.error = "a NUL byte at offset " + std::to_string(nul);
        return out;
    }
    J root = J::value_t::discarded;
    try {
        Builder<J> builder(root);
        const bool whole =
            J::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
        if (whole && !builder.deep()) {
            out.value = std::move(root);
            return out;
        }
        if (builder.syntax())
            out.syntax.emplace(*builder.syntax());
        else
            out.outline = std::move(root);
        out.error =
            whole ? "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels" : builder.error();
    } catch (const std::bad_alloc&) {
        out.outline = J::value_t::discarded;
        out.error = "too large to hold in memory";
    } catch (const std::exception& e) {
        // Nothing else is known to throw; whatever does is a refusal all the same.
        out.outline = J::value_t::discarded;
        out.error = capped(untagged(e.what()));
    }
    return out;
}

} // namespace

JsonRead readJson(std::string_view bytes) {
    auto out = readWhole<Json>(bytes);
    return {std::move(out.value), std::move(out.error), std::move(out.outline)};
}

OrderedJsonRead readOrderedJson(std::string_view bytes) {
    auto out = readWhole<OrderedJson>(bytes);
    return {std::move(out.value), std::move(out.error)};
}

Json readJsonOrThrow(std::string_view bytes) {
    auto out = readWhole<Json>(bytes);
    if (out.syntax) throw *out.syntax;
    if (!out.error.empty()) throw Json::parse_error::create(101, 0, out.error, nullptr);
    return std::move(out.value);
}

} // namespace vorka::text
