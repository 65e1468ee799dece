// Feeds arbitrary bytes to every reply model's decoder. A decoder may return a model or throw
// one of the two typed errors of the JSON layer; anything else (another exception, a crash, a
// sanitizer report) is a finding. Decoded values are also written back, and the models whose
// JSON form both sides share must read back what they wrote.

#include "api/models/AccountModel.h"
#include "api/models/AppInfoModel.h"
#include "api/models/AppVersionModel.h"
#include "api/models/ConnectModel.h"
#include "api/models/Decimal.h"
#include "api/models/ErrorDataModel.h"
#include "api/models/IDFindDataModel.h"
#include "api/models/KCBAuthResponse.h"
#include "api/models/NoticeDetailModel.h"
#include "api/models/NoticeModel.h"
#include "api/models/OrderModel.h"
#include "api/models/PaymentDetailModel.h"
#include "api/models/PaymentModel.h"
#include "api/models/PaymentProductModel.h"
#include "api/models/ProductInfoModel.h"
#include "api/models/ServiceModel.h"
#include "api/models/SignUpDataModel.h"
#include "api/transport/BodyModel.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace vorka::api;

namespace {

[[noreturn]] void finding(const char* what, const char* detail) {
    std::fprintf(stderr, "finding: %s: %s\n", what, detail);
    std::abort();
}

template <class T> void writeBack(const T& value) {
    try {
        const std::string text = encodeJson(value);
        (void)OrderedJson::parse(text);
    } catch (const std::range_error&) {
        // an amount the JSON writer cannot print exactly: refused, never rounded
    } catch (const std::exception& e) {
        finding("encoding failed", e.what());
    }
}

template <class T> void decodeOne(const Value& root) {
    try {
        writeBack(root.decode<T>());
    } catch (const APIClientError&) {
    } catch (const DecodingError&) {
    } catch (const std::exception& e) {
        finding("untyped error", e.what());
    }
}

// Each model bare, as the data of the standard envelope, and as the rows of a page.
template <class T> void decodeAllForms(const Value& root) {
    decodeOne<T>(root);
    decodeOne<BodyModel<T>>(root);
    decodeOne<PageBodyModel<T>>(root);
}

// Models that travel both ways must read back exactly what they wrote.
template <class T, class Same> void roundTrip(const Value& root, Same same) {
    T first;
    try {
        first = root.decode<T>();
    } catch (const APIClientError&) {
        return;
    } catch (const DecodingError&) {
        return;
    }
    std::string text;
    try {
        text = encodeJson(first);
    } catch (const std::range_error&) {
        return;
    }
    try {
        if (!same(first, decodeJson<T>(text))) finding("round trip changed the value", text.c_str());
    } catch (const std::exception& e) {
        finding("round trip failed to decode", e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<JsonDocument> document;
    try {
        document = JsonDocument::parse(bytes);
    } catch (const DecodingError&) {
        return 0;
    } catch (const std::exception& e) {
        finding("parse threw an untyped error", e.what());
    }
    const Value root(*document, document->root(), {});

    decodeAllForms<ServiceModel>(root);
    decodeAllForms<ConnectModel>(root);
    decodeAllForms<AppVersionModel>(root);
    decodeAllForms<AccountModel>(root);
    decodeAllForms<AppInfoModel>(root);
    decodeAllForms<KCBAuthResultModel>(root);
    decodeAllForms<KCBAuthResponse>(root);
    decodeAllForms<NoticeModel>(root);
    decodeAllForms<NoticeDetailModel>(root);
    decodeAllForms<NoticeSimpleModel>(root);
    decodeAllForms<FileInfoModel>(root);
    decodeAllForms<ErrorInfoModel>(root);
    decodeAllForms<ErrorModel>(root);
    decodeAllForms<SignUpDataModel>(root);
    decodeAllForms<IDsFindModel>(root);
    decodeAllForms<ProductInfoModel>(root);
    decodeAllForms<OrderModel>(root);
    decodeAllForms<OrderCompleteModel>(root);
    decodeAllForms<PaymentModel>(root);
    decodeAllForms<PaymentDetailModel>(root);
    decodeAllForms<PaymentCancelModel>(root);
    decodeAllForms<VirtualAccountInfoModel>(root);
    decodeAllForms<PaymentProductModel>(root);
    decodeOne<std::vector<Decimal>>(root);
    decodeOne<std::vector<PaymentMethod>>(root);
    decodeOne<std::vector<PaymentStatus>>(root);

    roundTrip<ConnectModel>(root, [](const ConnectModel& a, const ConnectModel& b) {
        return a.publicIP == b.publicIP && a.serverIP == b.serverIP && a.accessID == b.accessID &&
               a.accessPassword == b.accessPassword && a.cert == b.cert;
    });
    roundTrip<NoticeModel>(root, [](const NoticeModel& a, const NoticeModel& b) {
        return a.no == b.no && a.title == b.title && a.adminID == b.adminID && a.views == b.views &&
               a.registDate == b.registDate;
    });
    roundTrip<ProductInfoModel>(root, [](const ProductInfoModel& a, const ProductInfoModel& b) {
        return a.code == b.code && a.count == b.count && a.price == b.price && a.discount == b.discount;
    });
    roundTrip<std::vector<Decimal>>(root, [](const auto& a, const auto& b) { return a == b; });
    return 0;
}
