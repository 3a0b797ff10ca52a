// The three operations of a running stream: the send step (batching, pacing, keep-alive), the
// poll step (what the page sent) and the close. Bridge thread only; never logs.
#pragma once
#include "platform/net/ws_endpoint.h"
#include "platform/sys/clock.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {

enum class SendOutcome { Sent, Waited, Failed };
enum class PollOutcome { GoOn, End };

// Sends what has accumulated (up to 2048 frames), or a keep-alive once 300 ms have passed on
// clock since last_send; otherwise sleeps 2 ms on clock and reports waited.
SendOutcome send_step(net::WsEndpoint& ws, FrameConsumer& consumer, const SessionState& state, sys::Instant last_send,
                      sys::Clock& clock);

// Looks for one incoming message without waiting; a ping or pong lets the stream go on,
// anything else ends it.
PollOutcome poll_step(net::WsEndpoint& ws);

// The close frame owed and a flush; errors ignored.
void close_stream(net::WsEndpoint& ws);

}  // namespace zuzi
