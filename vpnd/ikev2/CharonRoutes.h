#pragma once

#include "platform/net/TableHold.h"
#include "vpnd/ikev2/vici/Message.h"

namespace vorka::vpnd {

// A tunnel's routes in charon's table, from charon's report of its IKE SA (an SA event's or a
// listing's): its virtual IPs and the remote traffic selectors of the CHILD_SAs listed. Whatever
// charon sends gives a value.
net::TableHold::Own charonRoutesOf(const vici::Message& sa);

} // namespace vorka::vpnd
