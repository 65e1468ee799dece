/*
 * Checks the connection reply, the app version feed and the request bodies around them against
 * exact JSON. A recorded reply is decoded through the BodyModel envelope, encoded and decoded
 * again to show that the profile text survives the trip. Required keys fail with the key's name
 * and a reason, whereas a platform text that is present but unknown is tolerated and becomes an
 * empty optional. The same optionals decide what is written, since an empty one drops its key.
 */
#include "ModelTestSupport.h"

#include "api/models/AppVersionModel.h"
#include "api/models/ConnectModel.h"
#include "api/transport/BodyModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(ConnectModel, ReplyFixtureCarriesTheProfileText) {
    const auto reply = decodeJson<BodyModel<ConnectModel>>(fixture("connect-reply.json"));
    const ConnectModel& c = reply.data;
    EXPECT_EQ(c.publicIP, "211.45.120.17");
    EXPECT_EQ(c.serverIP, "203.0.113.24");
    EXPECT_EQ(c.accessID, "vk2403150042");
    EXPECT_EQ(c.accessPassword, "Qm4qMNf9RVSnVCTj");
    // rfind with start position 0 can match just at the beginning, so a result of 0 means "starts
    // with". The "\n" must be real line breaks here, decoded from the JSON escapes, because the
    // profile is a line-based text.
    EXPECT_EQ(c.cert.rfind("client\ndev tun\n", 0), 0u);
    EXPECT_NE(c.cert.find("<ca>\n-----BEGIN CERTIFICATE-----\n"), std::string::npos);
    // The final line break belongs to the profile and must not be trimmed.
    EXPECT_EQ(c.cert.back(), '\n');

    // The provider hands it back to the app in the same form.
    const auto again = decodeJson<ConnectModel>(encodeJson(c));
    EXPECT_EQ(again.cert, c.cert);
    EXPECT_EQ(again.accessPassword, c.accessPassword);
    EXPECT_EQ(encodedKeys(c), (std::vector<std::string>{"pip", "sip", "aid", "apw", "cert"}));
}

TEST(ConnectModel, EveryKeyIsRequired) {
    const auto connect = decodingAs<ConnectModel>();
    const auto version = decodingAs<AppVersionModel>();
    // The third row lacks both sip and cert and reports sip, so sip is read first. For
    // AppVersionModel, fileName and filePath may be absent, but a value of the wrong type still
    // fails.
    expectFailures({
        {R"({"pip": "a", "sip": "b", "aid": "c", "cert": ""})", connect, "apw", "키 없음"},
        {R"({"pip": "a", "sip": "b", "aid": "c", "apw": null, "cert": ""})", connect, "apw",
         "String null 값"},
        {R"({"pip": "a", "aid": "c", "apw": "d"})", connect, "sip", "키 없음"},
        {R"({"pip": 1})", connect, "pip", "String 타입 불일치"},
        {R"({"version": "1.0"})", version, "platform", "키 없음"},
        {R"({"platform": null, "version": "1.0"})", version, "platform", "String null 값"},
        {R"({"platform": "mac", "fileName": 3, "version": "1.0"})", version, "fileName",
         "String 타입 불일치"},
        {R"({"platform": "mac", "filePath": "x"})", version, "version", "키 없음"},
        {R"({"platform": "mac", "version": "1.0", "filePath": false})", version, "filePath",
         "String 타입 불일치"},
    });
    // Required means present, not filled: an empty cert is accepted.
    EXPECT_EQ(
        decodeJson<ConnectModel>(R"({"pip": "a", "sip": "b", "aid": "c", "apw": "d", "cert": ""})").cert, "");
}

TEST(ConnectModel, RequestBodies) {
    ConnectDataModel body{"S1", "ovpn", OSPlatform::macOS, std::nullopt};
    // With deviceID empty the key is left out; once it is set below, it is appended after appType.
    // The platform is written as its short text, "mac" or "ios".
    EXPECT_EQ(encodeJson(body), R"({"subId":"S1","type":"ovpn","appType":"mac"})");
    body.deviceID = "0a:1b:2c:3d:4e:5f";
    body.os = OSPlatform::iOS;
    EXPECT_EQ(encodeJson(body),
              R"({"subId":"S1","type":"ovpn","appType":"ios","deviceId":"0a:1b:2c:3d:4e:5f"})");

    // An empty text is still a value, so deviceId stays in the body, unlike the std::nullopt
    // above.
    EXPECT_EQ(encodeJson(SubIDDeviceDataModel{"S1", ""}), R"({"subId":"S1","deviceId":""})");
}

TEST(AppVersionModel, PlatformTextMatchesExactly) {
    // Case matters and there is no fallback platform: "MAC", "linux" and the empty text decode
    // without an error and leave the optional empty.
    const std::pair<const char*, std::optional<OSPlatform>> cases[] = {
        {"mac", OSPlatform::macOS}, {"ios", OSPlatform::iOS}, {"MAC", std::nullopt},
        {"", std::nullopt},         {"linux", std::nullopt},
    };
    for (const auto& [text, platform] : cases) {
        const auto v =
            decodeJson<AppVersionModel>(std::string(R"({"platform": ")") + text + R"(", "version": "2.1"})");
        EXPECT_EQ(v.platform, platform) << text;
        EXPECT_EQ(v.version, "2.1");
    }
}

TEST(AppVersionModel, AbsentFeedFieldsStayEmptyAndUnwritten) {
    // "MAC" matches no platform, so that key is lost on writing along with the null fileName and
    // the absent filePath. The result holds version alone and would not decode again, because
    // platform is a required key.
    auto v = decodeJson<AppVersionModel>(R"({"platform": "MAC", "version": "2.1", "fileName": null})");
    EXPECT_FALSE(v.fileName);
    EXPECT_FALSE(v.filePath);
    EXPECT_EQ(encodeJson(v), R"({"version":"2.1"})");

    v = decodeJson<AppVersionModel>(
        R"({"platform": "mac", "version": "2.1", "fileName": "VORKA.dmg", "filePath": "https://x/appcast.xml"})");
    EXPECT_EQ(v.filePath, "https://x/appcast.xml");
    EXPECT_EQ(encodedKeys(v), (std::vector<std::string>{"platform", "fileName", "version", "filePath"}));
}
