/*
 * Translates the messages between app and provider to and from JSON bytes. A request is a bare
 * string, while an answer is an object with one member named after its case, built by visiting the
 * variant and read back by finding that name first and then its values. Both directions must agree
 * on the member names "step", "count", "error" and "info".
 */
#include "tunnel/message/OpenVPNMessage.h"

namespace vorka::tunnel {

using api::OrderedJson;

std::string encodeRequest(OpenVPNMessageRequest request) {
    return api::encodeJson(request);
}

OpenVPNMessageRequest decodeRequest(std::string_view bytes) {
    return api::decodeJson<OpenVPNMessageRequest>(bytes);
}

std::string encodeResponse(const OpenVPNMessageResponse& response) {
    using R = OpenVPNMessageResponse;
    OrderedJson payload = OrderedJson::object();
    // Cases without values match no branch and keep the empty object, so idle is sent as
    // {"idle":{}}. A connecting answer becomes, for example,
    // {"connecting":{"step":"info","count":2}}.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, R::Connecting>) {
                payload["step"] = std::string(api::rawValue(v.step));
                payload["count"] = v.count;
            } else if constexpr (std::is_same_v<T, R::Reassarting>) {
                payload["count"] = v.count;
            } else if constexpr (std::is_same_v<T, R::Error>) {
                payload["error"] = v.error.encode();
            } else if constexpr (std::is_same_v<T, R::ConnectInfo>) {
                payload["info"] = api::Encodable<api::ConnectModel>::encode(v.info);
            }
        },
        response.value());
    OrderedJson out = OrderedJson::object();
    // kind() is the variant's index cast to Case, so the alternatives of Value and the enumerators
    // of Case must stay in the same order, or an answer goes out under the wrong name.
    out[std::string(api::rawValue(response.kind()))] = std::move(payload);
    return out.dump();
}

OpenVPNMessageResponse decodeResponse(std::string_view bytes) {
    using R = OpenVPNMessageResponse;
    const api::JsonDocument document = api::JsonDocument::parse(bytes);
    const api::Value root(document, document.root(), {});
    // Rejects an answer with no known case name or with several, and one whose member is not an
    // object, so even idle needs its {}.
    auto [c, payload] = api::decodeSingleCase<R::Case>(root, "OpenVPNMessageResponse");
    switch (c) {
    case R::Case::connecting:
        return R::connecting(payload.decode<OpenVPNConnectState>("step"),
                             payload.decode<std::int64_t>("count"));
    case R::Case::reassarting:
        return R::reassarting(payload.decode<std::int64_t>("count"));
    case R::Case::error:
        return R::error(payload.decode<OpenVPNConnectError>("error"));
    case R::Case::connectInfo:
        return R::connectInfo(payload.decode<api::ConnectModel>("info"));
    case R::Case::idle:
        return R::idle();
    case R::Case::disconnected:
        return R::disconnected();
    case R::Case::stop:
        return R::stop();
    }
    // Reached only if c matches no enumerator, as every case above returns.
    throw api::DecodingError(api::DecodingError::Kind::dataCorrupted, {}, "OpenVPNMessageResponse",
                             "unknown case");
}

} // namespace vorka::tunnel
