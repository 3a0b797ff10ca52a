// The body of an instance's bridge thread: the loopback WebSocket server that streams the
// instance's audio to the paired page. Returns only after it has seen `shutdown`.
#pragma once
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {

void run_bridge(SharedSession state, FrameConsumer consumer);

}  // namespace zuzi
