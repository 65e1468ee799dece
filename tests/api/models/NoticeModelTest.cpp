/*
 * Checks notice rows, the detail page with its attachments and neighbouring notices, and the
 * attachment identifiers. Missing optional parts become empty values, but a part that is present
 * has to be complete and well typed, and the innermost bad key is the one reported. The fixture
 * runs the whole detail reply through the BodyModel envelope. Notices take their identity from the
 * server's number, while attachments draw a new identifier when they are created or decoded.
 */
#include "ModelTestSupport.h"

#include "api/models/NoticeDetailModel.h"
#include "api/models/NoticeModel.h"
#include "api/transport/BodyModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(NoticeModel, RowDefaultsAndRoundTrip) {
    const auto row =
        decodeJson<NoticeModel>(R"({"no": 5, "title": "공지", "regDate": "2024-04-01 09:00:00", "id": 1})");
    // The row holds both "no": 5 and "id": 1, and the identifier comes from "no".
    EXPECT_EQ(row.id(), 5);
    EXPECT_EQ(row.adminID, "");
    EXPECT_EQ(row.views, 0);
    EXPECT_EQ(decodeJson<NoticeModel>(R"({"no": 5, "title": "t", "regDate": "d", "views": null})").views, 0);

    // Member order and wire order differ: 9 is the first member, but "no" is the third key
    // written.
    const NoticeModel full{9, "제목", "admin", 42, "2024-04-01 09:00:00"};
    EXPECT_EQ(encodedKeys(full), (std::vector<std::string>{"regAdmId", "regDate", "no", "title", "views"}));
    const auto back = decodeJson<NoticeModel>(encodeJson(full));
    EXPECT_EQ(back.id(), 9);
    EXPECT_EQ(back.title, full.title);
    EXPECT_EQ(back.adminID, full.adminID);
    EXPECT_EQ(back.views, full.views);
    EXPECT_EQ(back.registDate, full.registDate);
}

TEST(NoticeModel, FirstFailingKeyIsReported) {
    const auto row = decodingAs<NoticeModel>();
    const auto detail = decodingAs<NoticeDetailModel>();
    // An open object with the required detail keys in place, so that each row using it fails on
    // what it adds.
    const std::string head = R"({"title": "t", "regDate": "d", "content": "<p/>", )";
    // {"no": 1} lacks title and regDate and reports title, which is read first. Errors in nested
    // parts name the inner key, such as fileSize and not fileInfos. A neighbour may be absent, but
    // one that is present needs its "no".
    expectFailures({
        {R"({"no": 1, "title": "t", "regDate": "d", "views": "12"})", row, "views", "Int 타입 불일치"},
        {R"({"no": 1, "title": "t"})", row, "regDate", "키 없음"},
        {R"({"no": 1})", row, "title", "키 없음"},
        {R"({"title": "t", "regDate": "d"})", detail, "content", "키 없음"},
        {head + R"("fileInfos": {}})", detail, "fileInfos", "Array 타입 불일치"},
        {head + R"("fileInfos": [{"fileSize": "12kB"}]})", detail, "fileSize", "Int 타입 불일치"},
        {head + R"("nextNotiData": {"title": "n", "regDate": "d"}})", detail, "no", "키 없음"},
        {head + R"("preNotiData": {"title": 3, "regDate": "d", "no": 1}})", detail, "title",
         "String 타입 불일치"},
    });
}

TEST(NoticeDetailModel, EmptyAttachmentsAndNeighbours) {
    // An absent, a null and an empty list must be indistinguishable after decoding.
    for (const char* files : {"", R"("fileInfos": null, )", R"("fileInfos": [], )"}) {
        const auto d = decodeJson<NoticeDetailModel>(std::string("{") + files +
                                                     R"("title": "t", "regDate": "d", "content": "c",
                                                        "preNotiData": null})");
        EXPECT_TRUE(d.fileInfos.empty()) << files;
        EXPECT_FALSE(d.preNotiData);
        EXPECT_FALSE(d.nextNotiData);
        // The empty list is still written, whereas the two empty neighbours lose their keys.
        EXPECT_EQ(encodedKeys(d), (std::vector<std::string>{"regAdmId", "regDate", "title", "content",
                                                            "views", "fileInfos"}));
    }
}

TEST(NoticeDetailModel, DetailFixture) {
    const auto reply = decodeJson<BodyModel<NoticeDetailModel>>(fixture("notice-detail.json"));
    const auto& d = reply.data;
    EXPECT_EQ(d.title, "[점검] 4월 23일 새벽 서버 정기 점검 안내");
    EXPECT_EQ(d.registDate, "2024-04-19 14:30:00");
    EXPECT_EQ(d.content.rfind("<p>안녕하세요", 0), 0u);
    EXPECT_EQ(d.views, 318);

    // This stops the test on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(d.fileInfos.size(), 3u);
    EXPECT_EQ(d.fileInfos[0].fileName, "점검일정표.pdf");
    EXPECT_EQ(d.fileInfos[0].fileSize, 184320);
    EXPECT_FALSE(d.fileInfos[1].fileSize);
    // An attachment without a name, size or url is kept as an entry and not skipped. It encodes to
    // {}, which also shows that the local identifier is not written.
    EXPECT_FALSE(d.fileInfos[2].fileName || d.fileInfos[2].fileSize || d.fileInfos[2].url);
    EXPECT_EQ(encodeJson(d.fileInfos[2]), "{}");

    // Both optionals are dereferenced below, so the test must end here if one is empty.
    ASSERT_TRUE(d.preNotiData && d.nextNotiData);
    EXPECT_EQ(d.preNotiData->id(), 141); // the server's "id" is not the identifier
    EXPECT_EQ(d.preNotiData->views, 1204);
    EXPECT_EQ(d.nextNotiData->no, 143);
    EXPECT_EQ(d.nextNotiData->views, 0);
    // A neighbour has its own layout: there is no regAdmId, and "no" comes last.
    EXPECT_EQ(encodedKeys(*d.nextNotiData), (std::vector<std::string>{"regDate", "title", "views", "no"}));
}

TEST(FileInfoModel, EveryDecodingDrawsANewIdentifier) {
    const std::string json = fixture("notice-detail.json");
    const auto a = decodeJson<BodyModel<NoticeDetailModel>>(json).data.fileInfos;
    const auto b = decodeJson<BodyModel<NoticeDetailModel>>(json).data.fileInfos;
    EXPECT_FALSE(a[0].id == b[0].id);
    EXPECT_FALSE(a[0].id == a[1].id);
    // Default construction draws an identifier too, so two blank attachments are not the same one.
    EXPECT_FALSE(FileInfoModel{}.id == FileInfoModel{}.id);
    const FileInfoModel copy = a[0];
    // A copy keeps the identifier of its source; copying does not draw a new one.
    EXPECT_EQ(copy.id, a[0].id);
}
