/*
 * Reads and writes the verification result and its envelope. One table pairs each text key with a
 * member pointer, and both directions loop over it, so a new text field needs one row there and a
 * matching array size. The numeric verification id is handled apart from the table.
 */
#include "api/models/KCBAuthResponse.h"

namespace vorka::api {

namespace {
// The text fields in their order on the wire.
constexpr std::array<std::pair<const char*, std::string KCBAuthResultModel::*>, 9> kTextFields{{
    {"resultCode", &KCBAuthResultModel::resultCode},
    {"resultMessage", &KCBAuthResultModel::resultMessage},
    {"requestId", &KCBAuthResultModel::requestId},
    {"name", &KCBAuthResultModel::name},
    {"birthDate", &KCBAuthResultModel::birthDate},
    {"sex", &KCBAuthResultModel::sex},
    {"nfCode", &KCBAuthResultModel::nfCode},
    {"mobileCarrierCode", &KCBAuthResultModel::mobileCarrierCode},
    {"phoneNumber", &KCBAuthResultModel::phoneNumber},
}};
} // namespace

KCBAuthResultModel KCBAuthResultModel::decode(const Keyed& c) {
    KCBAuthResultModel m;
    // A text without a value becomes an empty string, and encode then writes that empty string
    // instead of leaving the key out.
    for (const auto& [key, field] : kTextFields)
        m.*field = c.decodeCheckedIfPresent<std::string>(key).value_or("");
    m.phoneVerificationId = c.decodeCheckedIfPresent<std::int64_t>("phoneVerificationId").value_or(-1);
    return m;
}

void KCBAuthResultModel::encode(KeyedWriter& w) const {
    for (const auto& [key, field] : kTextFields)
        w.encode(key, this->*field);
    w.encode("phoneVerificationId", phoneVerificationId);
}

KCBAuthResponse KCBAuthResponse::decode(const Keyed& c) {
    KCBAuthResponse m;
    m.success = c.decode<bool>("success");
    // Read whatever the success flag says, so a response reporting failure goes through the same
    // decoding of its data.
    m.data = c.decode<KCBAuthResultModel>("data");
    return m;
}

void KCBAuthResponse::encode(KeyedWriter& w) const {
    w.encode("success", success);
    w.encode("data", data);
}

} // namespace vorka::api
