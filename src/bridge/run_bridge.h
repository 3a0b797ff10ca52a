// The body of an instance's bridge thread: the loopback WebSocket server that streams the
// instance's audio to the paired page. Returns only after it has seen `shutdown`.
#pragma once
#include "src/lib/frame_ring.h"
#include "src/lib/session_state.h"

namespace zuzi {

void run_bridge(SharedSession state, FrameConsumer consumer);

}  // namespace zuzi
