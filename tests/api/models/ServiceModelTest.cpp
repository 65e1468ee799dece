/*
 * Pins how a service line is read from JSON, written back to it and built from separate texts.
 * Short JSON literals go through decodeJson for the good cases and through expectFailures for the
 * bad ones, which pair a text with the key and reason to be reported. The encoding tests start
 * from a decoded line, so they also depend on the defaults that decoding fills in. The last test
 * reads a whole page through PageBodyModel and then breaks one row, to show how a row's error
 * leaves the page decoder.
 */
#include "ModelTestSupport.h"

#include "api/models/ServiceModel.h"
#include "api/transport/BodyModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(ServiceModel, MissingOptionalKeysTakeTheirDefaults) {
    // "id" and "no" differ on purpose: 99 against 7 shows that id() follows "no". With equal
    // numbers a decoder reading the wrong key would pass.
    const auto line = decodeJson<ServiceModel>(R"({"no": 7, "subId": "A1", "id": 99})");
    EXPECT_EQ(line.id(), 7);
    EXPECT_EQ(line.no, 7);
    EXPECT_EQ(line.subID, "A1");
    EXPECT_FALSE(line.serviceType);
    EXPECT_FALSE(line.payType);
    EXPECT_EQ(line.publicIP, "");
    EXPECT_EQ(line.endDate, "");
    EXPECT_EQ(line.registDate, "");
    EXPECT_EQ(line.connectType, ServiceConnectType::disconnected);
    EXPECT_FALSE(line.isEndService);
    EXPECT_FALSE(line.hasUnpaidOrder);
}

TEST(ServiceModel, TextFlagsAndKindsMatchExactly) {
    struct Case {
        const char* extra;
        bool isEndService;
        std::optional<VPNServiceType> serviceType;
        std::optional<VPNServicePaymentType> payType;
        ServiceConnectType connectType;
    };
    const auto off = ServiceConnectType::disconnected;
    // An unknown text is not an error. "Dynamic", "ticket" and "monthly" leave the optional empty
    // and decoding goes on, and a null gives the same result as a missing key. Only a capital "Y"
    // sets the end flag.
    const Case cases[] = {
        {R"("serviceEndedYn": "Y")", true, {}, {}, off},
        {R"("serviceEndedYn": "y")", false, {}, {}, off},
        {R"("serviceEndedYn": "")", false, {}, {}, off},
        {R"("serviceEndedYn": null)", false, {}, {}, off},
        {R"("srvType": "dynamic")", false, VPNServiceType::dynamicVPN, {}, off},
        {R"("srvType": "Dynamic")", false, {}, {}, off},
        {R"("srvType": "ticket")", false, {}, {}, off},
        {R"("srvType": "static", "payType": "billing")", false, VPNServiceType::staticVPN,
         VPNServicePaymentType::billing, off},
        {R"("payType": "monthly")", false, {}, {}, off},
        {R"("connectType": "connected")", false, {}, {}, ServiceConnectType::connected},
        {R"("connectType": null)", false, {}, {}, off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // The extra text is spliced in before the closing brace, so each row must hold complete
        // key and value pairs with no trailing comma.
        const auto line =
            decodeJson<ServiceModel>(std::string(R"({"no": 1, "subId": "S", )") + c.extra + "}");
        EXPECT_EQ(line.isEndService, c.isEndService);
        EXPECT_EQ(line.serviceType, c.serviceType);
        EXPECT_EQ(line.payType, c.payType);
        EXPECT_EQ(line.connectType, c.connectType);
    }
}

TEST(ServiceModel, FirstFailingKeyIsReported) {
    const auto line = decodingAs<ServiceModel>();
    // Order matters here: {} lacks both required keys but reports "no", and a line with a bad
    // "pubIp" and a bad "hasUnpaidOrder" reports "pubIp". The last row expects no key and no
    // reason, since "CONNECTED" is at least a String.
    expectFailures({
        {R"({"no": "7", "subId": "A1"})", line, "no", "Int 타입 불일치"},
        {R"({})", line, "no", "키 없음"},
        {R"({"no": 7, "subId": null})", line, "subId", "String null 값"},
        {R"({"no": 7, "subId": "A", "pubIp": 10, "hasUnpaidOrder": "Y"})", line, "pubIp",
         "String 타입 불일치"},
        {R"({"no": 7, "subId": "A", "hasUnpaidOrder": "Y"})", line, "hasUnpaidOrder", "Bool 타입 불일치"},
        {R"({"no": 7, "subId": "A", "serviceEndedYn": true})", line, "serviceEndedYn", "String 타입 불일치"},
        {R"({"no": 7, "subId": "A", "connectType": 1})", line, "connectType", "String 타입 불일치"},
        {R"({"no": 7, "subId": "A", "connectType": "CONNECTED"})", line, "", ""},
    });
}

TEST(ServiceModel, EncodesTheDeclaredKeysOnly) {
    ServiceModel line = decodeJson<ServiceModel>(R"({"no": 7, "subId": "A1"})");
    // The empty optionals drop "srvType" and "payType" altogether, while empty texts are still
    // written. The vectors are compared in order, so moving a key fails the test too.
    EXPECT_EQ(encodedKeys(line),
              (std::vector<std::string>{"subId", "pubIp", "regDate", "serviceEndedYn", "no", "endDate",
                                        "connectType", "hasUnpaidOrder"}));
    line.serviceType = VPNServiceType::dynamicVPN;
    line.payType = VPNServicePaymentType::normal;
    // The end flag is written as a JSON Boolean, whereas decoding takes the text "Y" and refuses
    // true. This output is therefore not meant to be read back as a ServiceModel.
    line.isEndService = true;
    EXPECT_EQ(encodeJson(line),
              R"({"subId":"A1","srvType":"dynamic","pubIp":"","regDate":"","serviceEndedYn":true,)"
              R"("no":7,"endDate":"","payType":"normal","connectType":"disconnected",)"
              R"("hasUnpaidOrder":false})");
}

TEST(ServiceModel, BuildsFromStoredTexts) {
    const ServiceModel a(12, "S12", "static", "1.2.3.4", "2025-01-01 00:00:00", "billing",
                         ServiceConnectType::connected, false, "", false);
    EXPECT_EQ(a.id(), 12);
    EXPECT_EQ(a.serviceType, VPNServiceType::staticVPN);
    EXPECT_EQ(a.payType, VPNServicePaymentType::billing);

    // The constructor treats kinds as the decoder does: "" and "monthly" match nothing and leave
    // the optionals empty without throwing.
    const ServiceModel b(13, "S13", "", "", "", "monthly", ServiceConnectType::disconnected, true, "", false);
    EXPECT_FALSE(b.serviceType);
    EXPECT_FALSE(b.payType);
}

TEST(ServiceModel, ProductTypeFromText) {
    EXPECT_EQ(fromRawValue<ServiceProductType>("ticket"), ServiceProductType::ticket);
    EXPECT_FALSE(fromRawValue<ServiceProductType>("tickets"));
    EXPECT_EQ(rawValue(ServiceProductType::dynamicVPN), "dynamic");
}

TEST(ServiceModel, ListPageFixture) {
    const auto page = decodeJson<PageBodyModel<ServiceModel>>(fixture("service-list-page.json"));
    // Stops the test on a wrong size, because the rows are indexed below.
    ASSERT_EQ(page.data.size(), 3u);
    EXPECT_EQ(page.pagination.totalElements, 3);

    const auto& first = page.data[0];
    EXPECT_EQ(first.id(), 1042); // the server's "id" is not the identifier
    EXPECT_EQ(first.subID, "VK2403150042");
    EXPECT_EQ(first.connectType, ServiceConnectType::connected);
    EXPECT_EQ(first.endDate, "2025-03-14 23:59:59");

    const auto& second = page.data[1];
    EXPECT_EQ(second.serviceType, VPNServiceType::dynamicVPN);
    EXPECT_EQ(second.publicIP, "");
    EXPECT_TRUE(second.isEndService);
    EXPECT_TRUE(second.hasUnpaidOrder);

    const auto& third = page.data[2];
    EXPECT_FALSE(third.serviceType);
    EXPECT_FALSE(third.payType);
    EXPECT_EQ(third.connectType, ServiceConnectType::disconnected);

    // One bad line fails the whole page.
    auto broken = OrderedJson::parse(fixture("service-list-page.json"));
    // Index 2 is the last row, so two good rows have been read before the failure.
    broken["data"][2]["subId"] = 5;
    // The error carries the bare key, without the row's index or the "data" above it.
    const auto e = apiErrorOf([&] { decodeJson<PageBodyModel<ServiceModel>>(broken.dump()); });
    EXPECT_EQ(e.field(), "subId");
    EXPECT_EQ(e.reason(), "String 타입 불일치");
}
