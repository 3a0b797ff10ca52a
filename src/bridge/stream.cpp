// The send step, the poll step and the close of a stream.
#include "stream.h"

#include <array>

#include "platform/sys/thread_role.h"
#include "src/bridge/audio_packet.h"
#include "src/bridge/bridge_constants.h"

namespace zuzi {

SendOutcome send_step(net::WsEndpoint& ws, FrameConsumer& consumer, const SessionState& state, sys::Instant last_send,
                      sys::Clock& clock) {
  ZUZI_EXPECT_THREAD(Bridge);
  const std::uint32_t available = consumer.readable();
  const std::uint32_t n = available < MAX_PACKET_FRAMES ? available : MAX_PACKET_FRAMES;
  if (available == 0 && clock.now() - last_send < KEEP_ALIVE_AFTER) {
    clock.sleep_for(EMPTY_RING_PAUSE);
    return SendOutcome::Waited;
  }
  const std::uint32_t rate = state.sample_rate.load(std::memory_order_relaxed);
  std::array<StereoFrame, MAX_PACKET_FRAMES> frames;
  const std::size_t taken = consumer.pop_into(frames.data(), n);  // all n: readable() promised them
  // Encoded straight into the endpoint's output buffer, behind the frame header: no packet of
  // its own to allocate or copy.
  encode_audio_packet(rate, std::span(frames.data(), taken), ws.binary_payload(audio_packet_size(taken)));
  return ws.send_binary() ? SendOutcome::Sent : SendOutcome::Failed;
}

PollOutcome poll_step(net::WsEndpoint& ws) {
  ZUZI_EXPECT_THREAD(Bridge);
  const std::optional<bool> input = ws.has_input();
  if (!input) return PollOutcome::End;
  if (!*input) return PollOutcome::GoOn;
  switch (ws.read_message()) {
    case net::Incoming::Ping:
    case net::Incoming::Pong: return PollOutcome::GoOn;
    default: return PollOutcome::End;
  }
}

void close_stream(net::WsEndpoint& ws) {
  ZUZI_EXPECT_THREAD(Bridge);
  ws.close();
}

}  // namespace zuzi
