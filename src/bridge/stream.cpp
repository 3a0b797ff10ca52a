// The send step, the poll step and the close of a stream.
#include "stream.h"

#include <array>

#include "platform/sys/thread_role.h"
#include "src/bridge/audio_packet.h"
#include "src/bridge/bridge_constants.h"

namespace zuzi {

SendOutcome send_step(net::WsEndpoint& ws, FrameConsumer& consumer, const SessionState& state, sys::Instant last_send) {
  ZUZI_EXPECT_THREAD(Bridge);
  const std::uint32_t available = consumer.readable();
  const std::uint32_t n = available < MAX_PACKET_FRAMES ? available : MAX_PACKET_FRAMES;
  if (available == 0 && sys::now() - last_send < KEEP_ALIVE_AFTER) {
    sys::sleep_for(EMPTY_RING_PAUSE);
    return SendOutcome::waited;
  }
  const std::uint32_t rate = state.sample_rate.load(std::memory_order_relaxed);
  std::array<StereoFrame, MAX_PACKET_FRAMES> frames;
  const std::size_t taken = consumer.pop_into(frames.data(), n);  // all n: readable() promised them
  const std::vector<std::uint8_t> packet = encode_audio_packet(rate, std::span(frames.data(), taken));
  return ws.write_binary(packet) ? SendOutcome::sent : SendOutcome::failed;
}

PollOutcome poll_step(net::WsEndpoint& ws) {
  ZUZI_EXPECT_THREAD(Bridge);
  net::Socket& sock = ws.socket();
  if (sock.set_nonblocking(true) != net::SockError::none) return PollOutcome::end;
  const net::Result<std::size_t> peek = sock.peek_byte();
  if (sock.set_nonblocking(false) != net::SockError::none) return PollOutcome::end;
  if (peek.error == net::SockError::would_block) return PollOutcome::go_on;
  if (!peek.ok() || peek.value == 0) return PollOutcome::end;
  switch (ws.read_message()) {
    case net::Incoming::ping:
    case net::Incoming::pong: return PollOutcome::go_on;
    default: return PollOutcome::end;
  }
}

void close_stream(net::WsEndpoint& ws) {
  ZUZI_EXPECT_THREAD(Bridge);
  ws.close();
}

}  // namespace zuzi
