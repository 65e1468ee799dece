#pragma once

#include "vpnd/Server.h"

namespace vorka::vpnd {

// The listening sockets systemd passed this process (its socket units), by the path each is
// bound to; taken once, so that nothing this process starts inherits them. A descriptor that is
// no listening local stream socket bound to a path is closed and keyed by what it was instead.
ListeningSockets takePassedSockets();

} // namespace vorka::vpnd
