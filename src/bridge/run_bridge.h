// The body of an instance's bridge thread: the loopback WebSocket server that streams the
// instance's audio to the paired page. Returns only after it has seen `shutdown`.
#pragma once
#include "platform/net/socket.h"
#include "platform/sys/clock.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {

void run_bridge(SharedSession state, FrameConsumer consumer);

// The same thread body, paced by clock (the product passes the real one).
void run_bridge_on(sys::Clock& clock, SharedSession state, FrameConsumer consumer);

// The options of a freshly accepted connection; false when a time-out cannot be set.
bool prepare_connection(net::Socket& conn);

// One prepared connection, start to end: the handshake admitting `code`, then (when admitted)
// the drain, the stream while `code` holds and the close. Returns whether a page was admitted.
// The caller closes the connection afterwards.
bool serve_connection(net::ByteStream& conn, SessionState& state, FrameConsumer& consumer, PairingCode code,
                      sys::Clock& clock);

}  // namespace zuzi
