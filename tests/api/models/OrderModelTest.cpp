/*
 * Tests the purchase path from the product list through opening, completing and cancelling an
 * order. Amounts are Decimal on both sides, so prices must come back digit for digit and are
 * written as JSON numbers. The checks also fix where neighbouring bodies disagree, in key spelling
 * and in the type of the product code. Absent values in replies are replaced by defaults, and
 * those defaults are written out again.
 */
#include "ModelTestSupport.h"

#include "api/models/OrderModel.h"
#include "api/models/ProductInfoModel.h"
#include "api/transport/BodyModel.h"

using namespace vorka::api;
using namespace vorka::api::test;

TEST(ProductInfoModel, DecodesAmountsExactly) {
    const auto list = decodeJson<BodyModel<std::vector<ProductInfoModel>>>(
        R"({"status": true, "data": [{"prdCode": 11, "prdCnt": 1, "prdPriceIos": 9900.5, "prdDisc": 0.1},
                                     {"prdCode": 12, "prdCnt": 3, "prdPriceIos": 29700, "prdDisc": null},
                                     {"prdCode": 13, "prdCnt": 6, "prdPriceIos": 54000}]})");
    ASSERT_EQ(list.data.size(), 3u);
    // Comparing the text shows that the exact digits were kept. 0.1 has no exact binary form, so
    // it is a good probe for a detour through floating point.
    EXPECT_EQ(list.data[0].price.text(), "9900.5");
    EXPECT_EQ(list.data[0].discount.text(), "0.1");
    // A null discount in the second product and an absent one in the third both end as zero.
    EXPECT_TRUE(list.data[1].discount.isZero());
    EXPECT_TRUE(list.data[2].discount.isZero());

    EXPECT_EQ(encodeJson(list.data[0]), R"({"prdCode":11,"prdCnt":1,"prdDisc":0.1,"prdPriceIos":9900.5})");
    // The discount that was absent in the input is written as 0, so decoding and encoding again
    // adds a key.
    EXPECT_EQ(encodeJson(list.data[2]), R"({"prdCode":13,"prdCnt":6,"prdDisc":0,"prdPriceIos":54000})");
}

TEST(ProductInfoModel, FirstFailingKeyIsReported) {
    const auto product = decodingAs<ProductInfoModel>();
    const auto order = decodingAs<OrderModel>();
    const auto complete = decodingAs<OrderCompleteModel>();
    // {"prdCode": 1} lacks two keys and reports prdCnt, so it is read before prdPriceIos. A
    // discount may be null or absent, but a number sent as text is rejected.
    expectFailures({
        {R"({"prdCode": 1, "prdCnt": 1})", product, "prdPriceIos", "키 없음"},
        {R"({"prdCode": 1})", product, "prdCnt", "키 없음"},
        {R"({"prdCode": "1", "prdCnt": 1, "prdPriceIos": 1})", product, "prdCode", "Int 타입 불일치"},
        {R"({"prdCode": 1, "prdCnt": 1, "prdPriceIos": 1, "prdDisc": "0"})", product, "prdDisc",
         "Decimal 타입 불일치"},
        {R"({"ordId": null})", order, "ordId", "String null 값"},
        {R"({"payNo": "12"})", complete, "payNo", "Int 타입 불일치"},
    });
}

TEST(OrderModel, RequestAndReplyBodies) {
    // The product code is a text in this request, although ProductInfoModel reads it as a number.
    const OrderDataModel open{"5f0c7a3e-1d2b-4c55-9e61-0b7f2a9d4c11", "S1", "11", "ORD-1",
                              *Decimal::parse("9900.5")};
    EXPECT_EQ(encodeJson(open),
              R"({"uuid":"5f0c7a3e-1d2b-4c55-9e61-0b7f2a9d4c11","subId":"S1","prdCode":"11",)"
              R"("ordId":"ORD-1","ordAmt":9900.5})");
    EXPECT_EQ(decodeJson<OrderModel>(R"({"ordId": "ORD-1"})").orderID, "ORD-1");
    EXPECT_EQ(encodeJson(OrderCompleteDataModel{"ORD-1", "T-9"}),
              R"({"ordId":"ORD-1","transactionId":"T-9"})");

    // Each side has its own spelling of the transaction key.
    for (const char* json : {"{}", R"({"transactionId": "T-9"})"}) {
        // Keys are matched by exact case. The reply model looks for "transactionID", so the
        // request's "transactionId" is passed over as an unknown key and the default empty text
        // stays, just as for {}.
        const auto done = decodeJson<OrderCompleteModel>(json);
        EXPECT_EQ(done.payNo, -1) << json;
        EXPECT_EQ(done.transactionID, "") << json;
        EXPECT_EQ(encodeJson(done), R"({"payNo":-1,"transactionID":""})");
    }
    EXPECT_EQ(decodeJson<OrderCompleteModel>(R"({"payNo": 3, "transactionID": "T-9"})").transactionID, "T-9");
}

TEST(OrderCancelDataModel, AlwaysTheUsersCancel) {
    // The caller gives no error code; the constructor fills it in. Without a message, the
    // errorMessage key is left out.
    EXPECT_EQ(encodeJson(OrderCancelDataModel("ORD-1")), R"({"ordId":"ORD-1","errorCode":"USER_CANCELLED"})");
    EXPECT_EQ(encodeJson(OrderCancelDataModel("ORD-1", "closed the sheet")),
              R"({"ordId":"ORD-1","errorCode":"USER_CANCELLED","errorMessage":"closed the sheet"})");
    // The raw text is matched with its case, and a text that does not match gives an empty
    // optional instead of an error.
    EXPECT_EQ(fromRawValue<OrderCancelErrorCode>("USER_CANCELLED"), OrderCancelErrorCode::userCancel);
    EXPECT_FALSE(fromRawValue<OrderCancelErrorCode>("user_cancelled"));

    const ProductInfoDataModel a(ServiceProductType::dynamicVPN, VPNServicePaymentType::billing);
    // Joining both texts checks them in one comparison, and the slash shows which half is wrong.
    EXPECT_EQ(a.serviceType + "/" + a.payType, "dynamic/billing");
    const ProductInfoDataModel b(ServiceProductType::staticVPN, VPNServicePaymentType::normal);
    EXPECT_EQ(b.serviceType + "/" + b.payType, "static/normal");
}
