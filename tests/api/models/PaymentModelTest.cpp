/*
 * Covers the payment list row, the payment detail and the products inside a payment. The base
 * texts kRow and kDetail are valid, and small helpers parse a fresh copy and change a few keys, so
 * a test shows just what differs. How strictly a value is treated depends on the key: unknown
 * status and method texts fail, an unknown service type falls back, and the cancel and virtual
 * account parts of the detail vanish if they are incomplete. Korean texts are matched as Unicode
 * text and not byte by byte.
 */
#include "ModelTestSupport.h"

#include "api/models/PaymentDetailModel.h"
#include "api/models/PaymentModel.h"
#include "api/models/PaymentProductModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

namespace {
// "카드" as a sequence of conjoining jamo (decomposed form).

std::string decomposedCard() {
    // Escaped bytes keep the decomposed form, which an editor could otherwise fold into the
    // composed one without a visible change.
    return "\xE1\x84\x8F\xE1\x85\xA1\xE1\x84\x83\xE1\x85\xB3";
}

// A complete row without currency, receipt and virtDueDate, so decoding it shows their defaults.
// Its "id" is there to prove that the key is not used.
const char* kRow =
    R"({"payStts": "completed", "ordId": "ORD-240419-0001", "payMthd": "카드", "srvType": "static",
  "payAmt": 9900.5, "regDate": "2024-04-19 14:30:00", "prdPrice": 9900.5, "id": "ignored"})";

// Parsing on each call gives the caller its own object, so erased or replaced keys do not leak
// into other cases.
OrderedJson row() {
    return OrderedJson::parse(kRow);
}
} // namespace

TEST(PaymentModel, RowDefaultsAndIdentifier) {
    PaymentModel p = decodeJson<PaymentModel>(kRow);
    // The identifier is taken from ordId at decoding time.
    EXPECT_EQ(p.id, "ORD-240419-0001");
    EXPECT_EQ(p.paymentStatus, PaymentStatus::completed);
    EXPECT_EQ(p.paymentMethod, PaymentMethod::card);
    EXPECT_EQ(p.serviceType, ServiceProductType::staticVPN);
    EXPECT_EQ(p.paymentAmount, *Decimal::parse("9900.5"));
    EXPECT_EQ(p.currency, "KRW");
    EXPECT_FALSE(p.receipt || p.virtDueDate);

    auto withNull = row();
    withNull["currency"] = nullptr;
    EXPECT_EQ(decodeJson<PaymentModel>(withNull.dump()).currency, "KRW");
    // The default replaces a null or absent currency, but a given text is kept as it is, lower
    // case included.
    withNull["currency"] = "usd";
    EXPECT_EQ(decodeJson<PaymentModel>(withNull.dump()).currency, "usd");

    // A changed row keeps its identifier and writes its new fields.
    p.serviceType = ServiceProductType::ticket;
    // The identifier was fixed during decoding and does not follow orderID. On writing, ordId
    // carries the new value, and the identifier has no key of its own.
    p.orderID = "ORD-2";
    EXPECT_EQ(p.id, "ORD-240419-0001");
    EXPECT_EQ(encodeJson(p),
              R"({"payStts":"completed","ordId":"ORD-2","payMthd":"카드","srvType":"ticket",)"
              R"("payAmt":9900.5,"regDate":"2024-04-19 14:30:00","prdPrice":9900.5,"currency":"KRW"})");
}

TEST(PaymentModel, TextsMatchAsUnicodeText) {
    struct Case {
        std::string method;
        std::optional<PaymentMethod> expected;
    };
    // The composed and decomposed spellings count as the same text, but letter case and a trailing
    // space do not get folded: "ios결제" and "카드 " match nothing.
    const Case cases[] = {
        {"카드", PaymentMethod::card},
        {decomposedCard(), PaymentMethod::card},
        {"iOS결제", PaymentMethod::ios},
        {"ios결제", std::nullopt},
        {"카드 ", std::nullopt},
        {"포인트결제", PaymentMethod::point},
        {"정기결제", PaymentMethod::billing},
    };
    // Each text is tried on paymentMethodFrom directly and then inside a row. Where the first
    // gives an empty optional, the row must fail with an error that names payMthd.
    for (const auto& c : cases) {
        EXPECT_EQ(paymentMethodFrom(c.method), c.expected) << c.method;
        auto r = row();
        r["payMthd"] = c.method;
        if (c.expected) {
            EXPECT_EQ(decodeJson<PaymentModel>(r.dump()).paymentMethod, *c.expected) << c.method;
        } else {
            const auto e = apiErrorOf([&] { decodeJson<PaymentModel>(r.dump()); });
            EXPECT_EQ(e.field(), "payMthd");
            EXPECT_EQ(e.reason(), "PaymentMethod 캐스팅 실패");
        }
    }
    EXPECT_NE(decomposedCard(), "카드"); // the bytes differ; only the text is the same

    // The own JSON form reads the same texts.
    EXPECT_EQ(decodeJson<std::vector<PaymentMethod>>("[\"" + decomposedCard() + "\"]")[0],
              PaymentMethod::card);
    EXPECT_EQ(
        encodeJson(std::vector<PaymentStatus>{PaymentStatus::allCanceled, PaymentStatus::partialCanceld}),
        R"(["all_canceled","partial_canceled"])");
    // Outside a row, an unknown text raises the reader's DecodingError, while inside a row it is
    // an APIClientError that names the key.
    EXPECT_THROW(decodeJson<std::vector<PaymentStatus>>(R"(["Completed"])"), DecodingError);

    // The service type is lenient: "Ticket" and the empty text match nothing and become staticVPN
    // without an error. A missing srvType key still fails, as the failure table of the next test
    // shows.
    for (const auto& [text, type] :
         std::vector<std::pair<const char*, ServiceProductType>>{{"ticket", ServiceProductType::ticket},
                                                                 {"dynamic", ServiceProductType::dynamicVPN},
                                                                 {"Ticket", ServiceProductType::staticVPN},
                                                                 {"", ServiceProductType::staticVPN}}) {
        auto r = row();
        r["srvType"] = text;
        EXPECT_EQ(decodeJson<PaymentModel>(r.dump()).serviceType, type) << text;
    }
}

TEST(PaymentModel, FirstFailingKeyIsReported) {
    const auto payment = decodingAs<PaymentModel>();
    // Builds a damaged row: the keys are erased first and the replacements are set afterwards, so
    // a key in both lists ends up with its new value.
    auto without = [](std::initializer_list<const char*> keys,
                      std::initializer_list<std::pair<const char*, OrderedJson>> set = {}) {
        auto r = row();
        for (const char* k : keys)
            r.erase(k);
        for (const auto& [k, v] : set)
            r[k] = v;
        return r.dump();
    };
    // The double faults fix the read order. A missing ordId loses to a bad payStts but wins over a
    // bad payMthd, and a bad payMthd wins over a mistyped srvType, which gives payStts, ordId,
    // payMthd, srvType. The last row lacks prdPrice and has a boolean receipt, and receipt is
    // reported, so it is read before prdPrice.
    expectFailures({
        {without({"ordId"}, {{"payStts", "Completed"}}), payment, "payStts", "PaymentStatus 캐스팅 실패"},
        {without({"ordId"}, {{"payMthd", "현금"}}), payment, "ordId", "키 없음"},
        {without({}, {{"payMthd", "현금"}, {"srvType", 1}}), payment, "payMthd", "PaymentMethod 캐스팅 실패"},
        {without({"srvType"}), payment, "srvType", "키 없음"},
        {without({"payAmt"}), payment, "payAmt", "키 없음"},
        {without({}, {{"payAmt", "9900"}}), payment, "payAmt", "Decimal 타입 불일치"},
        {without({}, {{"currency", 1}}), payment, "currency", "String 타입 불일치"},
        {without({"prdPrice"}, {{"receipt", false}}), payment, "receipt", "String 타입 불일치"},
    });
}

namespace {
// Holds just the keys the detail cannot do without, so that defaults show up in the tests.
const char* kDetail = R"({"payStts": "partial_canceled", "ordId": "ORD-1", "payMthd": "가상계좌",
  "srvType": "dynamic", "ordAmt": 19800, "ordQuan": 2, "prdPrice": 9900})";

// Lays the given keys over kDetail, replacing or adding them, and decodes the result. Errors from
// decoding pass through to the caller.
PaymentDetailModel detailWith(std::initializer_list<std::pair<const char*, OrderedJson>> set) {
    auto d = OrderedJson::parse(kDetail);
    for (const auto& [k, v] : set)
        d[k] = v;
    return decodeJson<PaymentDetailModel>(d.dump());
}
} // namespace

TEST(PaymentDetailModel, DefaultsAndFlatParts) {
    const auto bare = detailWith({});
    EXPECT_EQ(bare.paymentStatus, PaymentStatus::partialCanceld);
    EXPECT_EQ(bare.paymentMethod, PaymentMethod::virtualAccount);
    EXPECT_TRUE(bare.paymentAmount.isZero());
    EXPECT_EQ(bare.staticQuantity + bare.dynamicQuantity + bare.paymentPoint, 0);
    EXPECT_EQ(bare.paymentDate, "");
    EXPECT_EQ(bare.currency, "KRW");
    EXPECT_FALSE(bare.cancelInfo);
    EXPECT_FALSE(bare.virtualAccountInfo);

    // The cancel part is put together from flat cnl keys of the detail itself. Amount and date are
    // enough, and the absent cnlPoint becomes 0.
    const auto cancelled = detailWith({{"cnlAmt", 4950.5}, {"cnlDate", "2024-04-20 09:00:00"}});
    ASSERT_TRUE(cancelled.cancelInfo);
    EXPECT_EQ(cancelled.cancelInfo->point, 0);
    EXPECT_EQ(cancelled.cancelInfo->amount.text(), "4950.5");

    // Incomplete or mistyped parts are left out without an error.
    EXPECT_FALSE(detailWith({{"cnlPoint", 100}, {"cnlDate", "d"}}).cancelInfo);
    // The amount is a text here. In a required amount that would be an error, but in this part it
    // just leaves cancelInfo empty.
    EXPECT_FALSE(detailWith({{"cnlAmt", "4950"}, {"cnlDate", "d"}}).cancelInfo);
    // cnlPoint may be absent, but if it is present with the wrong type the whole part is dropped.
    EXPECT_FALSE(detailWith({{"cnlAmt", 1}, {"cnlDate", "d"}, {"cnlPoint", "1"}}).cancelInfo);
    // A nested object is not looked at; the keys count just at the top level of the detail.
    EXPECT_FALSE(detailWith({{"cancelInfo", {{"cnlAmt", 1}, {"cnlDate", "d"}}}}).cancelInfo);

    const auto account =
        detailWith({{"provider", "국민은행"}, {"accNum", "123-456"}, {"virtDueDate", "2024-04-22"}});
    // Provider, account number and due date are enough to build this part, and the account holder
    // may be missing. The check below takes away the due date, and the part is gone.
    ASSERT_TRUE(account.virtualAccountInfo);
    EXPECT_FALSE(account.virtualAccountInfo->accountHolder);
    EXPECT_EQ(encodedKeys(*account.virtualAccountInfo),
              (std::vector<std::string>{"accNum", "virtDueDate", "provider"}));
    EXPECT_FALSE(detailWith({{"provider", "국민은행"}, {"accNum", "123-456"}}).virtualAccountInfo);

    // Neither part is written.
    EXPECT_EQ(
        encodedKeys(cancelled),
        (std::vector<std::string>{"payStts", "ordId", "payMthd", "srvType", "ordAmt", "ordQuan", "payPoint",
                                  "payAmt", "payDate", "sttcQuan", "dynmQuan", "prdPrice", "currency"}));
}

TEST(PaymentDetailModel, FirstFailingKeyIsReported) {
    auto without = [](const char* key) {
        auto d = OrderedJson::parse(kDetail);
        d.erase(key);
        return d.dump();
    };
    const auto detail = decodingAs<PaymentDetailModel>();
    auto d = OrderedJson::parse(kDetail);
    // payPoint has a default when absent, as the bare detail shows, but a text in its place is
    // still an error. The leniency of the cnl keys does not extend to it.
    d["payPoint"] = "100";
    expectFailures({
        {without("ordQuan"), detail, "ordQuan", "키 없음"},
        {without("ordAmt"), detail, "ordAmt", "키 없음"},
        {d.dump(), detail, "payPoint", "Int 타입 불일치"},
    });
}

TEST(PaymentProductModel, DefaultsAndFreshIdentifiers) {
    const std::string json = R"({"subId": "S1", "srvType": "ticket", "prdPrice": 1100.25, "prdCnt": 4})";
    const auto a = decodeJson<PaymentProductModel>(json);
    const auto b = decodeJson<PaymentProductModel>(json);
    // Nothing in the text identifies the product, so a new identifier is drawn on each decoding,
    // and the encoded form below does not contain it.
    EXPECT_FALSE(a.id == b.id);
    EXPECT_EQ(a.serviceType, ServiceProductType::ticket);
    // The absent discount becomes zero and is written as "discPrice":0, and the default currency
    // is written as well.
    EXPECT_TRUE(a.discountPrice.isZero());
    EXPECT_EQ(a.currency, "KRW");
    EXPECT_EQ(
        encodeJson(a),
        R"({"subId":"S1","prdCnt":4,"discPrice":0,"srvType":"ticket","prdPrice":1100.25,"currency":"KRW"})");

    // The inner braces form one FailureCase and the outer ones the table. The quantity has no
    // default, unlike the discount.
    expectFailures({{R"({"subId": "S1", "srvType": "ticket", "prdPrice": 1})",
                     decodingAs<PaymentProductModel>(), "prdCnt", "키 없음"}});
}
