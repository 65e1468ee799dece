/*
 * Covers error reports sent out, error rows read back and the small code and message pair. A
 * report is written from whatever fields hold a value, so an untouched one is an empty object. A
 * row is strict: a missing field or an unknown platform fails with a DecodingError instead of the
 * field-naming APIClientError. Its identifier is drawn locally during decoding, and the server's
 * "id" is ignored.
 */
#include "ModelTestSupport.h"

#include "api/models/ErrorDataModel.h"

#include <regex>

using namespace vorka::api;
using namespace vorka::api::test;

TEST(ErrorDataModel, WritesOnlyTheFieldsThatHoldAValue) {
    ErrorDataModel report;
    EXPECT_EQ(encodeJson(report), "{}");
    report.errorType = "Connect Retry Max";
    report.errorMessage = "retried 5 times";
    EXPECT_EQ(encodeJson(report), R"({"errorType":"Connect Retry Max","errorMessage":"retried 5 times"})");

    // The initializers follow member order, which is not the order on the wire: "T" comes first
    // here, but errorType is the fifth key written.
    const ErrorDataModel full{"T", "C", "M", "S1", OSPlatform::macOS, "ovpn", "host", "dynamic", "1.2.3.4"};
    EXPECT_EQ(encodeJson(full),
              R"({"subId":"S1","protocol":"ovpn","srvType":"dynamic","pubIp":"1.2.3.4",)"
              R"("errorType":"T","errorCode":"C","errorMessage":"M","os":"mac","deviceName":"host"})");
}

namespace {
const char* kRow = R"({"id": "server-side", "subId": "S1", "protocol": "ovpn", "srvType": "static",
  "pubIp": "1.2.3.4", "regDate": "2024-04-01 10:00:00", "errorType": "T", "errorCode": "C",
  "errorMessage": "M", "os": "ios", "deviceName": "host"})";
}

TEST(ErrorInfoModel, LocalIdentifierOnEveryDecoding) {
    const auto a = decodeJson<ErrorInfoModel>(kRow);
    const auto b = decodeJson<ErrorInfoModel>(kRow);
    EXPECT_EQ(a.os, OSPlatform::iOS);
    EXPECT_EQ(a.registerDate, "2024-04-01 10:00:00");
    // The same text decoded twice gives two identifiers, so rows cannot be matched by id across
    // decodings.
    EXPECT_FALSE(a.id == b.id);

    const auto written = OrderedJson::parse(encodeJson(a));
    // The key "id" is written with the local identifier, so "server-side" does not come back.
    EXPECT_EQ(written["id"], a.id.uuidString());
    // This is the upper-case form of a random UUID: the third group starts with the version digit
    // 4, the fourth with 8, 9, A or B.
    EXPECT_TRUE(
        std::regex_match(a.id.uuidString(),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(encodedKeys(a),
              (std::vector<std::string>{"subId", "protocol", "srvType", "pubIp", "regDate", "id", "errorType",
                                        "errorCode", "errorMessage", "os", "deviceName"}));
}

TEST(ErrorInfoModel, FailsWithTheReadersErrors) {
    auto row = OrderedJson::parse(kRow);
    row.erase("deviceName");
    EXPECT_EQ(readerErrorOf([&] { decodeJson<ErrorInfoModel>(row.dump()); }).kind(),
              DecodingError::Kind::keyNotFound);
    for (const char* os : {"MAC", "android", ""}) {
        // Parsing kRow again restores the erased deviceName. Without that, the missing key could
        // fail the decoding instead of the os text.
        row = OrderedJson::parse(kRow);
        row["os"] = os;
        EXPECT_EQ(readerErrorOf([&] { decodeJson<ErrorInfoModel>(row.dump()); }).kind(),
                  DecodingError::Kind::dataCorrupted)
            << os;
    }
}

TEST(ErrorModel, BothPartsOptional) {
    const auto e = decodeJson<ErrorModel>("{}");
    EXPECT_FALSE(e.code || e.message);
    EXPECT_EQ(encodeJson(e), "{}");
    // A null message is read like an absent one and then dropped. A value of the wrong type, as in
    // the next check, is still an error.
    EXPECT_EQ(encodeJson(decodeJson<ErrorModel>(R"({"code": "E1", "message": null})")), R"({"code":"E1"})");
    EXPECT_EQ(readerErrorOf([] { decodeJson<ErrorModel>(R"({"code": 1})"); }).kind(),
              DecodingError::Kind::typeMismatch);
}
