/*
 * Pins the JSON contract of the account, app info, login and KCB models: what may be absent, which
 * default fills the gap, which key is blamed for bad input and the exact text written back. Good
 * texts go through decodeJson and are checked field by field, while broken ones go as rows to
 * expectFailures, with closures made by decodingAs. Most encoded results are compared as whole
 * strings, so key order is part of the contract. Reading and writing are not symmetric for
 * AccountModel, whose two flags are read as text but written as booleans.
 */
#include "ModelTestSupport.h"

#include "api/models/AccountModel.h"
#include "api/models/AppInfoModel.h"
#include "api/models/KCBAuthResponse.h"
#include "api/models/LoginDataModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(AccountModel, DefaultsAndFlags) {
    const auto bare = decodeJson<AccountModel>(R"({"mberId": "kim01"})");
    EXPECT_EQ(bare.memberID, "kim01");
    // The joined text is empty just when the three strings are, so one check covers their
    // defaults.
    EXPECT_EQ(bare.memberName + bare.email + bare.phone, "");
    EXPECT_FALSE(bare.isRecieveSMS);
    EXPECT_FALSE(bare.isRecieveMail);
    EXPECT_EQ(bare.point + bare.ipTicket + bare.useServiceCount + bare.expiredServiceCount, 0);

    // The values are raw JSON tokens with their own quotes, which lets null share the table with
    // texts. The match is exact: "y" gives false, and null counts as false instead of failing.
    const std::pair<const char*, bool> flags[] = {
        {R"("Y")", true}, {R"("y")", false}, {R"("N")", false}, {R"("")", false}, {"null", false}};
    for (const auto& [value, expected] : flags) {
        const auto a = decodeJson<AccountModel>(std::string(R"({"mberId": "k", "smsRcvYn": )") + value +
                                                R"(, "mailRcvYn": )" + value + "}");
        EXPECT_EQ(a.isRecieveSMS, expected) << value;
        EXPECT_EQ(a.isRecieveMail, expected) << value;
    }

    const auto full = decodeJson<AccountModel>(
        R"({"mberId": "k", "mberNm": "김하나", "point": 1200, "ipTicket": 2, "useSvCnt": 3, "expSvCnt": 1})");
    EXPECT_EQ(full.memberName, "김하나");
    EXPECT_EQ(full.point, 1200);
    EXPECT_EQ(full.expiredServiceCount, 1);
}

TEST(AccountModel, FirstFailingKeyIsReported) {
    const auto account = decodingAs<AccountModel>();
    const auto info = decodingAs<AppInfoModel>();
    const auto kcb = decodingAs<KCBAuthResultModel>();
    // Rows with two problems fix the read order. In the third, smsRcvYn is a boolean and point is
    // a text, and smsRcvYn is reported, so it must be read before point. Likewise {} lacks both
    // tos and pp but reports tos.
    expectFailures({
        {R"({"mberNm": "x"})", account, "mberId", "키 없음"},
        {R"({"mberId": "k", "point": "10"})", account, "point", "Int 타입 불일치"},
        {R"({"mberId": "k", "smsRcvYn": true, "point": "10"})", account, "smsRcvYn", "String 타입 불일치"},
        {R"({"tos": "t"})", info, "pp", "키 없음"},
        {R"({})", info, "tos", "키 없음"},
        {R"({"phoneVerificationId": "7"})", kcb, "phoneVerificationId", "Int 타입 불일치"},
    });
}

TEST(AccountModel, EncodesAllKeysWithBooleanFlags) {
    AccountModel a;
    a.memberID = "k";
    a.isRecieveSMS = true;
    // Unset fields are written with their defaults, not dropped. The flags go out as true or
    // false, a form the decoder rejects for smsRcvYn because it expects a String there, so this
    // output cannot be fed back to decodeJson.
    EXPECT_EQ(encodeJson(a), R"({"mberId":"k","mberNm":"","smsRcvYn":true,"mailRcvYn":false,"useSvCnt":0,)"
                             R"("expSvCnt":0,"email":"","phone":"","point":0,"ipTicket":0})");
    EXPECT_EQ(encodeJson(AppInfoModel{"약관", "방침"}), R"({"tos":"약관","pp":"방침"})");
}

TEST(LoginDataModel, BodyCarriesNoPlatform) {
    // The platform is given to the model but has no key in the body.
    EXPECT_EQ(encodeJson(LoginDataModel{"kim01", "pw!", OSPlatform::iOS}),
              R"({"mberId":"kim01","mberPw":"pw!"})");
}

TEST(KCBAuthResponse, DefaultsAndPlainEnvelopeReads) {
    const auto empty = decodeJson<KCBAuthResultModel>("{}");
    EXPECT_EQ(empty.resultCode + empty.name + empty.phoneNumber, "");
    // -1 stands for "no id". Absent and null both lead to it, and it is written out as -1 like a
    // real value.
    EXPECT_EQ(empty.phoneVerificationId, -1);
    EXPECT_EQ(decodeJson<KCBAuthResultModel>(R"({"phoneVerificationId": null})").phoneVerificationId, -1);
    EXPECT_EQ(encodedKeys(empty).back(), "phoneVerificationId");
    EXPECT_NE(encodeJson(empty).find(R"("phoneVerificationId":-1)"), std::string::npos);

    const auto ok = decodeJson<KCBAuthResponse>(R"({"success": true, "data": {"name": "홍길동"}})");
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.data.name, "홍길동");

    // The envelope's own keys fail as the reader's errors, not as checked-read failures.
    EXPECT_EQ(readerErrorOf([] { decodeJson<KCBAuthResponse>(R"({"data": {}})"); }).kind(),
              DecodingError::Kind::keyNotFound);
    // A null "data" differs from an absent key: the first is valueNotFound, the second
    // keyNotFound.
    EXPECT_EQ(readerErrorOf([] { decodeJson<KCBAuthResponse>(R"({"success": true, "data": null})"); }).kind(),
              DecodingError::Kind::valueNotFound);
    // A failure inside "data" passes through unchanged.
    const auto inner =
        apiErrorOf([] { decodeJson<KCBAuthResponse>(R"({"success": true, "data": {"sex": 1}})"); });
    EXPECT_EQ(inner.field(), "sex");
}
