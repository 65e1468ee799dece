/*
 * Tests the bodies for sign-up, id search, password issue and verification, plus the paged list of
 * found ids. Requests are built by position and compared with the exact JSON, which shows where
 * member order and wire order differ and that empty optionals leave no key. SignUpDataModel is
 * also decoded, and its errors come from the reader as DecodingError. The rows of the id list use
 * checked reads instead, so their failures arrive as APIClientError.
 */
#include "ModelTestSupport.h"

#include "api/models/IDFindDataModel.h"
#include "api/models/PasswordIssueDataModel.h"
#include "api/models/SignUpDataModel.h"
#include "api/models/VerificateDataModel.h"
#include "api/transport/BodyModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(SignUpDataModel, OptionalFieldsStayOffTheWire) {
    // The three trailing {} leave the optional fields empty, so their keys are missing from the
    // first encoding.
    SignUpDataModel body{"kim01", "pw", "김하나", "kim@example.com", "01012345678", SignUpAuthType::none,
                         {},      {},   {}};
    EXPECT_EQ(encodedKeys(body),
              (std::vector<std::string>{"mberId", "mberPw", "mberNm", "email", "phone", "authType"}));
    EXPECT_NE(encodeJson(body).find(R"("authType":"none")"), std::string::npos);

    body.phoneVerificationID = 31;
    body.isTerms = true;
    // An optional holding false is not empty, so privacyYn is written as false.
    body.isPrivacy = false;
    body.authType = SignUpAuthType::phone;
    const std::string json = encodeJson(body);
    EXPECT_EQ(json,
              R"({"mberId":"kim01","mberPw":"pw","mberNm":"김하나","phoneVerificationId":31,"termsYn":true,)"
              R"("privacyYn":false,"email":"kim@example.com","phone":"01012345678","authType":"phone"})");

    const auto back = decodeJson<SignUpDataModel>(json);
    EXPECT_EQ(back.phoneVerificationID, 31);
    // Comparing the optional with false fails when it is empty, so this proves that the value was
    // read.
    EXPECT_EQ(back.isPrivacy, false);
    EXPECT_EQ(back.authType, SignUpAuthType::phone);
}

TEST(SignUpDataModel, DecodingUsesTheReadersErrors) {
    // The object is left open on purpose: each case appends its last keys and the closing brace.
    const std::string base = R"({"mberId": "k", "mberPw": "p", "mberNm": "n", "email": "e", "phone": "p", )";
    EXPECT_EQ(readerErrorOf([&] { decodeJson<SignUpDataModel>(base + R"("authType": "Phone"})"); }).kind(),
              DecodingError::Kind::dataCorrupted);
    // termsYn is a JSON boolean in this model, so the text "Y" is a type mismatch.
    EXPECT_EQ(readerErrorOf([&] {
                  decodeJson<SignUpDataModel>(base + R"("termsYn": "Y", "authType": "none"})");
              }).kind(),
              DecodingError::Kind::typeMismatch);
    const auto missing = readerErrorOf([] { decodeJson<SignUpDataModel>(R"({"mberId": "k"})"); });
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    // Several keys are missing here. mberPw is reported because it is the first one read after
    // mberId, and the last element of the coding path holds its name.
    EXPECT_EQ(missing.codingPath().back().key, "mberPw");
}

TEST(MemberRequests, EncodedKeys) {
    EXPECT_EQ(encodeJson(IDFindDataModel{"김하나", std::nullopt, "01012345678", std::nullopt}),
              R"({"mberNm":"김하나","phone":"01012345678"})");
    EXPECT_EQ(encodeJson(IDsFindDataModel{"n", "c", 0, 20}),
              R"({"mberNm":"n","contact":"c","page":0,"size":20})");
    // The id is passed first but written second, after mberNm. Swapping the two arguments would
    // still compile, as both are texts.
    EXPECT_EQ(encodeJson(PasswordIssueDataModel{"kim01", "김하나", std::nullopt, std::nullopt}),
              R"({"mberNm":"김하나","mberId":"kim01"})");
    EXPECT_EQ(encodeJson(PasswordIssueDataModel{"kim01", "n", "e@x", "010"}),
              R"({"mberNm":"n","mberId":"kim01","email":"e@x","phone":"010"})");
    // This body spells the key "memberID", while the others above use "mberId".
    EXPECT_EQ(encodeJson(EmailVerificateDataModel{"e@x", "kim01"}), R"({"email":"e@x","memberID":"kim01"})");
    EXPECT_EQ(encodeJson(PhoneVerificateCodeDataModel{"010", "123456"}),
              R"({"phone":"010","code":"123456"})");
}

TEST(IDsFindModel, OneBadRowFailsThePage) {
    const auto page = decodeJson<PageBodyModel<IDsFindModel>>(
        R"({"status": true, "data": [{"mberId": "kim01"}, {"mberId": "kim02"}],
            "pagination": {"totalElements": 2, "totalPages": 1}})");
    ASSERT_EQ(page.data.size(), 2u);
    EXPECT_EQ(page.data[1].memberID, "kim02");

    const auto rows = decodingAs<PageBodyModel<IDsFindModel>>();
    // The tail closes the list, which the rows below leave open after one element.
    const std::string tail = R"(], "pagination": {"totalElements": 1, "totalPages": 1}})";
    // The same key fails in different ways inside the list. A null or mistyped mberId names the
    // field, but a missing one turns into invalidData, which the empty field and reason stand for.
    expectFailures({
        {R"({"status": true, "data": [{"mberId": null})" + tail, rows, "mberId", "String null 값"},
        {R"({"status": true, "data": [{"mberId": 7})" + tail, rows, "mberId", "String 타입 불일치"},
        {R"({"status": true, "data": [{})" + tail, rows, "", ""}, // missing inside a list read if present
    });
}
