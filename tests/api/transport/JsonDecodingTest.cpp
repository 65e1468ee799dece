/*
 * Checks the path from JSON text to typed models and back. JsonDocument parses the text, Value and
 * Keyed give access to its parts, and each model's decode pulls its fields through them. Most
 * tests feed in a flawed text and look at the error: a failed checked read names the field and the
 * reason, while text that does not parse ends in a DecodingError. The envelope, search and
 * enumeration tests then fix the exact output and the accepted spellings.
 */
#include "api/transport/BodyModel.h"
#include "api/transport/Endpoint.h"
#include "api/transport/SearchModel.h"

#include <gtest/gtest.h>

using namespace vorka::api;

namespace {

// Smallest model with a checked read; its single key is the one that errors from nested reads are
// expected to name.
struct Probe {
    std::string code;
    static Probe decode(const Keyed& c) { return Probe{c.decodeChecked<std::string>("code")}; }
};

// Adds a level around Probe through an optional read, to show that a failure inside a present
// value is reported and not taken for absence.
struct Outer {
    std::optional<Probe> inner;
    static Outer decode(const Keyed& c) { return Outer{c.decodeCheckedIfPresent<Probe>("inner")}; }
};

// Reads its nested keys with the reader's plain reads.
struct Plain {
    std::int64_t n = 0;
    static Plain decode(const Keyed& c) { return Plain{c.decode<std::int64_t>("n")}; }
};

template <class F> APIClientError failureOf(F&& f) {
    try {
        f();
    } catch (const APIClientError& e) {
        return e;
    }
    ADD_FAILURE() << "no APIClientError";
    return APIClientError::wrongBodyData();
}

// Callers keep the document in a local variable for as long as they read from the result.
Keyed keyedOf(const JsonDocument& doc) {
    return Value(doc, doc.root(), {}).keyed();
}

} // namespace

struct ReasonCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold only characters that gtest allows there, such as letters and digits.
    const char* name;
    const char* json;
    std::function<void(const Keyed&)> read;
    const char* field;
    const char* reason;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ReasonCase.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckedReadReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(CheckedReadReasons, ReportsFieldAndReason) {
    const auto& c = GetParam();
    auto doc = JsonDocument::parse(c.json);
    auto e = failureOf([&] { c.read(keyedOf(doc)); });
    EXPECT_EQ(e.kind(), APIClientError::Case::decodingFailed);
    EXPECT_EQ(e.field(), c.field);
    EXPECT_EQ(e.reason(), c.reason);
}

// The reason names the type that was wanted, and an enumeration counts as String because its raw
// value is text. For nested values the innermost key is reported alone: o, inner, code gives
// "code". List elements are counted from 0, so the 3 in ["a", "b", 3] is "Index 2". The lambdas
// take auto&, which makes k a dependent type and the word template necessary.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckedReadReasons,
    ::testing::Values(
        ReasonCase{"textGotNumber", R"({"code": 5})",
                   [](auto& k) { k.template decodeChecked<std::string>("code"); }, "code",
                   "String 타입 불일치"},
        ReasonCase{"textGotNull", R"({"code": null})",
                   [](auto& k) { k.template decodeChecked<std::string>("code"); }, "code", "String null 값"},
        ReasonCase{"textMissing", R"({})", [](auto& k) { k.template decodeChecked<std::string>("code"); },
                   "code", "키 없음"},
        ReasonCase{"intGotText", R"({"views": "12"})",
                   [](auto& k) { k.template decodeCheckedIfPresent<std::int64_t>("views"); }, "views",
                   "Int 타입 불일치"},
        ReasonCase{"boolGotText", R"({"status": "true"})",
                   [](auto& k) { k.template decodeChecked<bool>("status"); }, "status", "Bool 타입 불일치"},
        ReasonCase{"nestedModelKeepsInnerKey", R"({"o": {"inner": {"code": 1}}})",
                   [](auto& k) { k.template decodeChecked<Outer>("o"); }, "code", "String 타입 불일치"},
        ReasonCase{"nestedThroughIfPresent", R"({"inner": {"code": 1}})", [](auto& k) { Outer::decode(k); },
                   "code", "String 타입 불일치"},
        ReasonCase{"listElement", R"({"tags": ["a", "b", 3]})",
                   [](auto& k) { k.template decodeChecked<std::vector<std::string>>("tags"); }, "Index 2",
                   "String 타입 불일치"},
        ReasonCase{"nullInsideListIfPresent", R"({"tags": ["a", null]})",
                   [](auto& k) { k.template decodeCheckedIfPresent<std::vector<std::string>>("tags"); },
                   "Index 1", "String null 값"},
        ReasonCase{"enumGotNumber", R"({"p": 1})", [](auto& k) { k.template decodeChecked<OSPlatform>("p"); },
                   "p", "String 타입 불일치"},
        ReasonCase{"plainNestedMissingKeyChecked", R"({"p": {}})",
                   [](auto& k) { k.template decodeChecked<Plain>("p"); }, "n", "키 없음"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedReads, AbsentOrNullIsEmptyWhenOptional) {
    auto doc = JsonDocument::parse(R"({"views": null})");
    auto k = keyedOf(doc);
    EXPECT_FALSE(k.decodeCheckedIfPresent<std::int64_t>("views"));
    EXPECT_FALSE(k.decodeCheckedIfPresent<std::int64_t>("absent"));
}

TEST(CheckedReads, ValuesThatDoNotConvertAreInvalidData) {
    // These values mostly have the right JSON kind but no counterpart in the target type: 1.5 is
    // not whole, and 18446744073709551615 exceeds the int64 maximum of 9223372036854775807. An
    // unknown platform fails even when read if present, so it is not taken for absent. The last
    // row uses the same JSON as plainNestedMissingKeyChecked, where decodeChecked names the key
    // "n" instead.
    const std::vector<std::pair<const char*, std::function<void(const Keyed&)>>> cases = {
        {R"({"p": "Mac"})", [](auto& k) { k.template decodeChecked<OSPlatform>("p"); }},
        {R"({"p": "Mac"})", [](auto& k) { k.template decodeCheckedIfPresent<OSPlatform>("p"); }},
        {R"({"n": 1.5})", [](auto& k) { k.template decodeChecked<std::int64_t>("n"); }},
        {R"({"n": 18446744073709551615})", [](auto& k) { k.template decodeChecked<std::int64_t>("n"); }},
        // a key missing inside a value read if present is no field failure
        {R"({"p": {}})", [](auto& k) { k.template decodeCheckedIfPresent<Plain>("p"); }},
    };
    for (const auto& [json, read] : cases) {
        auto doc = JsonDocument::parse(json);
        auto e = failureOf([&] { read(keyedOf(doc)); });
        EXPECT_EQ(e.kind(), APIClientError::Case::invalidData) << json;
    }
}

TEST(JsonDocument, RejectsWhatIsNotJson) {
    for (const char* text : {"", "{", "{\"a\":}", "nul", "[1,]", "\xff"})
        EXPECT_THROW(JsonDocument::parse(text), DecodingError) << text;
    // 100,000 open brackets must end in the same error as other bad text, not in an exhausted
    // stack from parsing one level inside another.
    EXPECT_THROW(JsonDocument::parse(std::string(100000, '[')), DecodingError);
}

// Comparing text rather than doubles matters for 0.1, which has no exact binary form, and shows
// that 12 does not turn into 12.0.
TEST(JsonDocument, KeepsNumberTextsExactly) {
    auto doc = JsonDocument::parse(R"({"data": [{"price": 9900.5}, {"price": 0.1}, {"price": 12}]})");
    auto rows = Value(doc, doc.root(), {}).keyed().at("data").elements();
    EXPECT_EQ(rows[0].keyed().at("price").numberText(), "9900.5");
    EXPECT_EQ(rows[1].keyed().at("price").numberText(), "0.1");
    EXPECT_EQ(rows[2].keyed().at("price").numberText(), "12");
}

TEST(Envelopes, BodyModel) {
    EXPECT_TRUE(
        decodeJson<BodyModel<CodeMessageModel>>(R"({"status": true, "data": {"code": "1", "message": "m"}})")
            .status);
    // A false status is ordinary data to the decoder; it does not make decoding fail.
    EXPECT_FALSE(decodeJson<BodyModel<std::string>>(R"({"status": false, "data": "x"})").status);

    // Each row holds the body, the expected field and the expected reason. A null in data is
    // reported as String because these rows decode data as std::string.
    const std::vector<std::tuple<const char*, const char*, const char*>> failures = {
        {R"({"status": true})", "data", "키 없음"},
        {R"({"data": "x"})", "status", "키 없음"},
        {R"({"status": "true", "data": "x"})", "status", "Bool 타입 불일치"},
        {R"({"status": null, "data": "x"})", "status", "Bool null 값"},
        {R"({"status": true, "data": null})", "data", "String null 값"},
        {R"({"status": false, "data": {"code": "E1"}})", "message", "키 없음"},
    };
    for (const auto& [json, field, reason] : failures) {
        // The expected field selects the model, as only the "message" row carries an object in
        // data. Read as std::string, that row would fail on data itself and never reach the inner
        // key.
        auto e = failureOf([&] {
            if (std::string(field) == "message")
                decodeJson<BodyModel<CodeMessageModel>>(json);
            else
                decodeJson<BodyModel<std::string>>(json);
        });
        EXPECT_EQ(e.field(), field) << json;
        EXPECT_EQ(e.reason(), reason) << json;
    }
}

TEST(Envelopes, PageBodyModel) {
    using Page = PageBodyModel<CodeMessageModel>;
    // A page may lack data or have it null, and both give an empty list; pagination stays
    // required, as the checks further down show.
    EXPECT_TRUE(decodeJson<Page>(R"({"status": true, "pagination": {"totalElements": 0, "totalPages": 0}})")
                    .data.empty());
    EXPECT_TRUE(decodeJson<Page>(
                    R"({"status": true, "data": null, "pagination": {"totalElements": 0, "totalPages": 0}})")
                    .data.empty());
    auto page = decodeJson<Page>(
        R"({"status": true, "data": [{"code": "a", "message": "b"}], "pagination": {"totalElements": 1, "totalPages": 1}})");
    // An ASSERT, because the next line indexes the first row.
    ASSERT_EQ(page.data.size(), 1u);
    EXPECT_EQ(page.data[0].code, "a");

    auto missingInner = failureOf(
        [] { decodeJson<Page>(R"({"status": true, "data": [], "pagination": {"totalElements": 3}})"); });
    // The error names the key missing inside pagination, whereas a body without the whole object
    // names "pagination" itself.
    EXPECT_EQ(missingInner.field(), "totalPages");
    EXPECT_EQ(missingInner.reason(), "키 없음");
    auto missing = failureOf([] { decodeJson<Page>(R"({"status": true, "data": []})"); });
    EXPECT_EQ(missing.field(), "pagination");
    // One incomplete row fails the whole page instead of being skipped, and the error names the
    // row's missing key.
    auto badRow = failureOf([] {
        decodeJson<Page>(
            R"({"status": true, "data": [{"code": "a"}], "pagination": {"totalElements": 1, "totalPages": 1}})");
    });
    EXPECT_EQ(badRow.field(), "message");
}

TEST(Envelopes, BareRepliesAndEncoding) {
    EXPECT_TRUE(decodeJson<StatusModel>(R"({"status": true})").status);
    // The missing key is expected as a DecodingError here, while the BodyModel checks above catch
    // an APIClientError that names the field.
    EXPECT_THROW(decodeJson<StatusModel>("{}"), DecodingError);
    for (const char* body : {"{}", "[]", "12", "null", "\"x\"", "{\"a\": [1, {\"b\": null}]}"})
        EXPECT_NO_THROW(decodeJson<AnyDecodable>(body)) << body;
    // AnyDecodable accepts each kind of value tried above, even null, but the text must still be
    // JSON, and empty text is not.
    EXPECT_THROW(decodeJson<AnyDecodable>(""), DecodingError);
    EXPECT_EQ(encodeJson(EmptyModel{}), "{}");
    // An absent token is left out of the object, not written as null.
    EXPECT_EQ(encodeJson(TokenModel{"a", std::nullopt}), R"({"Authorization":"a"})");
    EXPECT_EQ(encodeJson(BodyModel<CodeMessageModel>{true, {"c", "m"}}),
              R"({"status":true,"data":{"code":"c","message":"m"}})");
}

TEST(SearchModel, QueryItemsInServerOrder) {
    SearchModel none;
    EXPECT_TRUE(none.queryItems().empty());
    EXPECT_EQ(encodeJson(none), "{}");

    SearchModel paged;
    paged.page = 1;
    paged.size = 20;
    EXPECT_EQ(paged.queryItems(), (std::vector<QueryItem>{{"size", "20"}, {"page", "1"}}));
    // An empty keyword is still a set value, so it is sent as an item; only unset fields are
    // dropped.
    paged.keyword = "";
    EXPECT_EQ(paged.queryItems(), (std::vector<QueryItem>{{"keyword", ""}, {"size", "20"}, {"page", "1"}}));

    // Filled by position, in the order of the JSON text below: 2 is the page, 10 the size. The
    // query order differs, putting sort and size before page, so the two orders are checked
    // separately.
    SearchModel all{"2026-01-01", "2026-12-31", "ALL", "vpn", 2, 10, "desc"};
    std::vector<std::string> names;
    for (const auto& item : all.queryItems())
        names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"startDate", "endDate", "target", "keyword", "sort", "size",
                                               "page"}));
    EXPECT_EQ(
        encodeJson(all),
        R"({"startDate":"2026-01-01","endDate":"2026-12-31","target":"ALL","keyword":"vpn","page":2,"size":10,"sort":"desc"})");
}

TEST(Enumerations, RawValuesMatchExactly) {
    // Raw values are case-sensitive: "get" matches and "GET" does not, although the method text in
    // a built request is upper case.
    EXPECT_EQ(fromRawValue<HTTPMethod>("get"), HTTPMethod::get);
    EXPECT_FALSE(fromRawValue<HTTPMethod>("GET"));
    EXPECT_EQ(fromRawValue<OSPlatform>("mac"), OSPlatform::macOS);
    EXPECT_FALSE(fromRawValue<OSPlatform>("Mac"));
    EXPECT_EQ(rawValue(APIVersion::v2), "v2");
}
