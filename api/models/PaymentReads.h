#pragma once

// Reads shared by the payment decoders: the texts become cases here, not through the
// enumerations' own JSON form.

#include "api/models/PaymentModel.h"

namespace vorka::api::payment {

// "payStts"; a text that is no status fails with decodingFailed.
PaymentStatus readStatus(const Keyed& c);
// "payMthd"; a text that is no method fails with decodingFailed.
PaymentMethod readMethod(const Keyed& c);
// "srvType"; a text that is no product kind counts as a static line.
ServiceProductType readServiceType(const Keyed& c);

} // namespace vorka::api::payment
