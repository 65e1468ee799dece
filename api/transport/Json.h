#pragma once

// The JSON layer of the API: a parsed document that keeps the exact text of every number, keyed
// reads that report failures the way the models expect them (type mismatch, null, missing key,
// corrupted data, each with the key path), and keyed writes that keep key order.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorka::api {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One step of a key path: an object key, or an element of a list ("Index 2").
struct PathKey {
    std::string key;
    int index = -1;
    std::string text() const { return index >= 0 ? "Index " + std::to_string(index) : key; }
};
using KeyPath = std::vector<PathKey>;

// A failure of the JSON reader itself.
class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, KeyPath path, std::string expectedType, std::string description);

    Kind kind() const { return kind_; }
    // For keyNotFound the path ends with the missing key.
    const KeyPath& codingPath() const { return path_; }
    // The plain name of the type the reader was about to read ("String", "Int", ...).
    const std::string& expectedType() const { return expectedType_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    KeyPath path_;
    std::string expectedType_;
    std::string message_;
};

// A parsed JSON text. Numbers with a fraction or exponent keep their source text, so that
// decimal amounts are read exactly and never through binary floating point.
class JsonDocument {
public:
    // Throws DecodingError (dataCorrupted) when the bytes are not JSON (an empty text included).
    static JsonDocument parse(std::string_view bytes);

    const Json& root() const { return *root_; }
    // The source text of the number at a JSON pointer ("/data/0/price"), when it had one.
    const std::string* numberText(const std::string& pointer) const;

private:
    std::shared_ptr<Json> root_;
    std::shared_ptr<std::map<std::string, std::string>> numberTexts_;
};

class Keyed;

// One JSON value with the key path that led to it.
class Value {
public:
    Value(const JsonDocument& document, const Json& json, KeyPath path)
        : document_(&document), json_(&json), path_(std::move(path)) {}

    const JsonDocument& document() const { return *document_; }
    const Json& json() const { return *json_; }
    const KeyPath& path() const { return path_; }
    bool isNull() const { return json_->is_null(); }

    template <class T> T decode() const;

    // The value as an object; throws typeMismatch or valueNotFound otherwise.
    Keyed keyed() const;
    // The value as a list; throws typeMismatch or valueNotFound otherwise.
    std::vector<Value> elements(std::string_view expectedType = "Array") const;

    // The exact source text of a number value.
    std::string numberText() const;

    [[noreturn]] void fail(DecodingError::Kind kind, std::string_view expectedType,
                           std::string description) const;
    // Type mismatch, or value-not-found when the value is null.
    [[noreturn]] void mismatch(std::string_view expectedType) const;

private:
    const JsonDocument* document_;
    const Json* json_;
    KeyPath path_;
};

// How a type is read from one JSON value. Specialised below for texts, numbers, Booleans, lists,
// optionals and enumerations; a model type T provides `static T decode(const Keyed&)`.
template <class T, class = void> struct Decodable;

// The keyed view of one JSON object.
class Keyed {
public:
    explicit Keyed(Value object) : object_(std::move(object)) {}

    const Value& value() const { return object_; }
    bool contains(std::string_view key) const;
    // The value under key; throws keyNotFound when it is absent.
    Value at(std::string_view key) const;

    // The reader's plain reads: failures stay DecodingError.
    template <class T> T decode(std::string_view key) const { return at(key).template decode<T>(); }
    template <class T> std::optional<T> decodeIfPresent(std::string_view key) const {
        if (!contains(key)) return std::nullopt;
        Value v = at(key);
        if (v.isNull()) return std::nullopt;
        return v.template decode<T>();
    }

    // The checked reads: failures become APIClientError (decodingFailed or invalidData).
    template <class T> T decodeChecked(std::string_view key) const;
    template <class T> std::optional<T> decodeCheckedIfPresent(std::string_view key) const;

private:
    Value object_;
};

// ---- enumerations stored as their raw texts ----

// Specialise with `static constexpr std::array<std::pair<E, std::string_view>, N> values`.
template <class E> struct EnumTexts;

template <class E, class = void> struct HasEnumTexts : std::false_type {};
template <class E> struct HasEnumTexts<E, std::void_t<decltype(EnumTexts<E>::values)>> : std::true_type {};

template <class E> std::string_view rawValue(E value) {
    for (const auto& [e, text] : EnumTexts<E>::values)
        if (e == value) return text;
    return {};
}

// Exact, case-sensitive match; no match gives no case.
template <class E> std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [e, raw] : EnumTexts<E>::values)
        if (raw == text) return e;
    return std::nullopt;
}

// ---- built-in reads ----

template <> struct Decodable<std::string> { static std::string decode(const Value& v); };
template <> struct Decodable<bool> { static bool decode(const Value& v); };
template <> struct Decodable<std::int64_t> { static std::int64_t decode(const Value& v); };
template <> struct Decodable<int> { static int decode(const Value& v); };
template <> struct Decodable<double> { static double decode(const Value& v); };

template <class T> struct Decodable<std::vector<T>> {
    static std::vector<T> decode(const Value& v) {
        std::vector<T> out;
        for (const Value& element : v.elements())
            out.push_back(element.template decode<T>());
        return out;
    }
};

template <class T> struct Decodable<std::optional<T>> {
    static std::optional<T> decode(const Value& v) {
        if (v.isNull()) return std::nullopt;
        return v.template decode<T>();
    }
};

template <class E> struct Decodable<E, std::enable_if_t<std::is_enum_v<E> && HasEnumTexts<E>::value>> {
    static E decode(const Value& v) {
        if (!v.json().is_string()) v.mismatch("String");
        const auto& text = v.json().template get_ref<const std::string&>();
        if (auto e = fromRawValue<E>(text)) return *e;
        v.fail(DecodingError::Kind::dataCorrupted, "String",
               "Cannot initialize value from invalid String value " + text);
    }
};

template <class T> struct Decodable<T, std::void_t<decltype(T::decode(std::declval<const Keyed&>()))>> {
    static T decode(const Value& v) { return T::decode(v.keyed()); }
};

template <class T> T Value::decode() const {
    return Decodable<T>::decode(*this);
}

// Reads a whole reply body as T. Throws DecodingError for failures of the reader and
// APIClientError for failures of the checked reads.
template <class T> T decodeJson(std::string_view bytes) {
    JsonDocument document = JsonDocument::parse(bytes);
    return Value(document, document.root(), {}).template decode<T>();
}

// ---- writing ----

class KeyedWriter;

// How a type is written as one JSON value. A model type T provides `void encode(KeyedWriter&) const`.
template <class T, class = void> struct Encodable {
    static OrderedJson encode(const T& value) { return OrderedJson(value); }
};

// Writes the keys of one object in the order they are written.
class KeyedWriter {
public:
    explicit KeyedWriter(OrderedJson& object) : object_(object) {}

    template <class T> void encode(std::string_view key, const T& value) {
        object_[std::string(key)] = Encodable<T>::encode(value);
    }
    // Leaves the key out when there is no value; never writes null.
    template <class T> void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }

private:
    OrderedJson& object_;
};

template <class T> struct Encodable<std::vector<T>> {
    static OrderedJson encode(const std::vector<T>& values) {
        OrderedJson out = OrderedJson::array();
        for (const T& v : values)
            out.push_back(Encodable<T>::encode(v));
        return out;
    }
};

template <class T> struct Encodable<std::optional<T>> {
    static OrderedJson encode(const std::optional<T>& value) {
        return value ? Encodable<T>::encode(*value) : OrderedJson(nullptr);
    }
};

template <class E> struct Encodable<E, std::enable_if_t<std::is_enum_v<E> && HasEnumTexts<E>::value>> {
    static OrderedJson encode(E value) { return OrderedJson(std::string(rawValue(value))); }
};

template <class T>
struct Encodable<T, std::void_t<decltype(std::declval<const T&>().encode(std::declval<KeyedWriter&>()))>> {
    static OrderedJson encode(const T& value) {
        OrderedJson object = OrderedJson::object();
        KeyedWriter writer(object);
        value.encode(writer);
        return object;
    }
};

// Compact JSON text of a value, keys in the order written.
template <class T> std::string encodeJson(const T& value) {
    return Encodable<T>::encode(value).dump();
}

} // namespace vorka::api

#include "api/transport/APIClientError.h"

namespace vorka::api {

namespace detail {
APIClientError checkedFailure(const DecodingError& error, bool keyMissingIsField);
}

template <class T> T Keyed::decodeChecked(std::string_view key) const {
    try {
        return decode<T>(key);
    } catch (const DecodingError& e) {
        throw detail::checkedFailure(e, true);
    } catch (const APIClientError&) {
        throw;
    } catch (const std::exception&) {
        throw APIClientError::invalidData(std::current_exception());
    }
}

template <class T> std::optional<T> Keyed::decodeCheckedIfPresent(std::string_view key) const {
    try {
        return decodeIfPresent<T>(key);
    } catch (const DecodingError& e) {
        throw detail::checkedFailure(e, false);
    } catch (const APIClientError&) {
        throw;
    } catch (const std::exception&) {
        throw APIClientError::invalidData(std::current_exception());
    }
}

} // namespace vorka::api
