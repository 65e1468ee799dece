#pragma once

// The daemon's one thread runs the system's event loop.
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopPoster.h"

namespace vorka::vpnd {
using loop::EventLoop;
using loop::LoopPoster;
} // namespace vorka::vpnd
