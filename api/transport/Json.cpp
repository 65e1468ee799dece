/*
 * Turns JSON bytes into a tree plus a side table of number texts, then reads typed values out of
 * that tree. DocumentBuilder receives the parser's events and fills both, filing a fractional
 * number's text under its JSON pointer. Value and Keyed walk the tree, lengthening a key path at
 * each step, and pointerOf turns that path back into the pointer that finds the text. They hold
 * plain pointers to the document, so it must outlive them. A failed read throws DecodingError with
 * its path, which checkedFailure converts for the checked reads.
 */
#include "api/transport/Json.h"

#include "platform/text/JsonReader.h"

#include <limits>

namespace vorka::api {

namespace {

// Deeper documents are refused, as everywhere JSON is read: nothing the service sends comes near
// it, and it keeps every recursive walk of a document (printing, copying) far from the stack's end.
constexpr std::size_t kMaxDepth = text::kMaxJsonDepth;

// Works one character at a time, so an inserted "~" is never escaped again: "a/b" gives "a~1b" and
// "~1" gives "~01". Unescaped, the key "a/b" would share a pointer with key "b" inside "a".
std::string escapePointerToken(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Must spell a path just as nextPointer does, or the lookup of number texts misses. Key data,
// index 0, key price give "/data/0/price"; an empty path gives "", the root.
std::string pointerOf(const KeyPath& path) {
    std::string out;
    for (const auto& k : path)
        out += "/" + (k.index >= 0 ? std::to_string(k.index) : escapePointerToken(k.key));
    return out;
}

std::string typeNameOf(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "a dictionary";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "bool";
    default:
        return "a number";
    }
}

// Builds the document like nlohmann's own DOM parser, and also keeps the source text of every
// number that has a fraction or an exponent.
class DocumentBuilder : public nlohmann::json_sax<Json> {
public:
    DocumentBuilder(Json& root, std::map<std::string, std::string>& texts) : root_(root), texts_(texts) {}

    bool null() override { return add(nullptr) != nullptr; }
    bool boolean(bool v) override { return add(v) != nullptr; }
    bool number_integer(number_integer_t v) override { return add(v) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return add(v) != nullptr; }
    // The pointer is taken before add, because adding grows the array whose size is the new
    // element's index. Integers too large for 64 bits also arrive here, so their digits are kept
    // too.
    bool number_float(number_float_t v, const string_t& text) override {
        texts_[nextPointer()] = text;
        return add(v) != nullptr;
    }
    bool string(string_t& v) override { return add(std::move(v)) != nullptr; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // Held until the value arrives. Nested objects overwrite it, but by then the parent's pointer
    // is stored, and the parent's next member brings a new key.
    bool key(string_t& k) override {
        key_ = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    std::string nextPointer() const {
        if (stack_.empty()) return "";
        const Json* top = stack_.back();
        return pointers_.back() + "/" +
               (top->is_array() ? std::to_string(top->size()) : escapePointerToken(key_));
    }

    // Places a value at the root, at the end of the open array or under key_ in the open object,
    // and returns its address. A repeated key overwrites the earlier value, so the last one wins.
    template <class V> Json* add(V&& v) {
        if (stack_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json* top = stack_.back();
        if (top->is_array()) {
            top->emplace_back(std::forward<V>(v));
            return &top->back();
        }
        Json& slot = (*top)[key_];
        slot = Json(std::forward<V>(v));
        return &slot;
    }

    bool open(Json container) {
        // Allows at most kMaxDepth containers open at once; returning false stops the parser.
        if (stack_.size() >= kMaxDepth) {
            error_ = "nesting too deep";
            return false;
        }
        std::string pointer = nextPointer();
        Json* slot = add(std::move(container));
        stack_.push_back(slot);
        pointers_.push_back(std::move(pointer));
        return true;
    }

    bool close() {
        stack_.pop_back();
        pointers_.pop_back();
        return true;
    }

    Json& root_;
    std::map<std::string, std::string>& texts_;
    // Open containers, outermost first, with pointers_ kept in step. Only the innermost one grows,
    // so a reallocating array never moves a container that is still on the stack.
    std::vector<Json*> stack_;
    std::vector<std::string> pointers_;
    std::string key_;
    std::string error_;
};

} // namespace

DecodingError::DecodingError(Kind kind, KeyPath path, std::string expectedType, std::string description)
    : kind_(kind), path_(std::move(path)), expectedType_(std::move(expectedType)) {
    // Built from path_, since path has been moved from. Key data, index 0, key price append "(at
    // data.Index 0.price)".
    std::string where;
    for (const auto& k : path_)
        where += (where.empty() ? "" : ".") + k.text();
    message_ = std::move(description);
    if (!where.empty()) message_ += " (at " + where + ")";
}

JsonDocument JsonDocument::parse(std::string_view bytes) {
    JsonDocument document;
    document.root_ = std::make_shared<Json>();
    document.numberTexts_ = std::make_shared<std::map<std::string, std::string>>();
    DocumentBuilder builder(*document.root_, *document.numberTexts_);
    // Strict mode refuses text after the first value. Failure comes back as false, with the reason
    // kept in the builder.
    const bool ok =
        Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "",
                            "The given data was not valid JSON. " + builder.error());
    }
    return document;
}

// The result points into the document's shared table and is null when no text was kept.
const std::string* JsonDocument::numberText(const std::string& pointer) const {
    auto it = numberTexts_->find(pointer);
    return it == numberTexts_->end() ? nullptr : &it->second;
}

void Value::fail(DecodingError::Kind kind, std::string_view expectedType, std::string description) const {
    throw DecodingError(kind, path_, std::string(expectedType), std::move(description));
}

// Readers test the type before calling this, so a null lands here too and is reported as
// valueNotFound.
void Value::mismatch(std::string_view expectedType) const {
    if (json_->is_null()) {
        fail(DecodingError::Kind::valueNotFound, expectedType,
             "Expected " + std::string(expectedType) + " value but found null instead.");
    }
    fail(DecodingError::Kind::typeMismatch, expectedType,
         "Expected to decode " + std::string(expectedType) + " but found " + typeNameOf(*json_) +
             " instead.");
}

Keyed Value::keyed() const {
    if (!json_->is_object()) mismatch("Dictionary");
    return Keyed(*this);
}

std::vector<Value> Value::elements(std::string_view expectedType) const {
    if (!json_->is_array()) mismatch(expectedType);
    std::vector<Value> out;
    out.reserve(json_->size());
    int index = 0;
    for (const Json& element : *json_) {
        // Each element extends its own copy of the path, so an error in the third one names "Index
        // 2".
        KeyPath path = path_;
        path.push_back(PathKey{{}, index++});
        out.emplace_back(*document_, element, std::move(path));
    }
    return out;
}

std::string Value::numberText() const {
    // Only floats use the table, since a repeated key can leave an older text behind:
    // {"a":1.5,"a":2} yields "2". A kept text preserves the digits as sent, so 1.10 does not
    // become 1.1.
    if (json_->is_number_float()) {
        if (const std::string* text = document_->numberText(pointerOf(path_))) return *text;
    }
    return json_->dump();
}

// Also true for a key that holds null; decodeIfPresent tests for that separately.
bool Keyed::contains(std::string_view key) const {
    return object_.json().contains(key);
}

Value Keyed::at(std::string_view key) const {
    KeyPath path = object_.path();
    // Added before the lookup so that a missing key is still on the error's path, where
    // checkedFailure takes the field name from.
    path.push_back(PathKey{std::string(key), -1});
    auto it = object_.json().find(key);
    if (it == object_.json().end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, std::move(path), "",
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    return Value(object_.document(), *it, std::move(path));
}

std::string Decodable<std::string>::decode(const Value& v) {
    if (!v.json().is_string()) v.mismatch("String");
    return v.json().get<std::string>();
}

bool Decodable<bool>::decode(const Value& v) {
    if (!v.json().is_boolean()) v.mismatch("Bool");
    return v.json().get<bool>();
}

std::int64_t Decodable<std::int64_t>::decode(const Value& v) {
    const Json& j = v.json();
    // The parser stores non-negative integers as unsigned, so parsed negative ones take this
    // branch.
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (j.is_number_float()) {
        // Whole values written as floats are accepted: 1e3 reads as 1000. 2.5 truncates to 2, no
        // longer compares equal and goes on to the failure below.
        const double d = j.get<double>();
        // Range first: converting a double outside Int's range is undefined.
        if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    } else {
        v.mismatch("Int");
    }
    v.fail(DecodingError::Kind::dataCorrupted, "Int",
           "Parsed JSON number <" + v.numberText() + "> does not fit in Int.");
}

int Decodable<int>::decode(const Value& v) {
    // Reads at 64 bits first, then narrows: 3000000000 passes the first step and fails the range
    // check.
    const std::int64_t n = Decodable<std::int64_t>::decode(v);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        v.fail(DecodingError::Kind::dataCorrupted, "Int", "Parsed JSON number does not fit in Int32.");
    return static_cast<int>(n);
}

double Decodable<double>::decode(const Value& v) {
    // Integers are accepted as well, so 5 reads as 5.0.
    if (!v.json().is_number()) v.mismatch("Double");
    return v.json().get<double>();
}

namespace detail {

// The field is the last path step alone, so data.Index 0.price reports "price". decodeChecked
// passes true for keyMissingIsField. decodeCheckedIfPresent passes false: it returns nothing for
// its own absent key, so a missing key here comes from inside the value and becomes invalidData,
// which carries the original error.
APIClientError checkedFailure(const DecodingError& error, bool keyMissingIsField) {
    const auto& path = error.codingPath();
    const std::string field = path.empty() ? std::string() : path.back().text();
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        return APIClientError::decodingFailed(field, error.expectedType() + " 타입 불일치");
    case DecodingError::Kind::valueNotFound:
        return APIClientError::decodingFailed(field, error.expectedType() + " null 값");
    case DecodingError::Kind::keyNotFound:
        if (keyMissingIsField) return APIClientError::decodingFailed(field, "키 없음");
        break;
    case DecodingError::Kind::dataCorrupted:
        break;
    }
    return APIClientError::invalidData(std::make_exception_ptr(error));
}

} // namespace detail

} // namespace vorka::api
