// The send step allocates nothing per packet once the session's output buffer has its size: the
// packet is encoded behind the frame header in that buffer. The allocation tripwire counts every
// allocation on this thread while the step runs; the sink takes bytes without allocating.
#include <gtest/gtest.h>

#include <vector>

#include "platform/net/ws_endpoint.h"
#include "platform/sys/manual_clock.h"
#include "platform/sys/thread_role.h"
#include "src/bridge/audio_packet.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/stream.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"
#include "tests/support/alloc_tripwire.h"

namespace zuzi {
namespace {

using namespace std::chrono_literals;

class CountingSink final : public net::ByteStream {
 public:
  net::Result<std::size_t> read_some(std::span<std::uint8_t>, Within) override {
    return {0, net::SockError::WouldBlock};
  }
  net::Result<std::size_t> peek(Within) override { return {0, net::SockError::WouldBlock}; }
  net::Result<std::size_t> write_some(std::span<const std::uint8_t> bytes, Within) override {
    taken += bytes.size();
    return {bytes.size(), net::SockError::None};
  }
  std::size_t taken = 0;
};

TEST(PacketAllocation, TheSendStepAllocatesNothingPerPacket) {
  sys::set_thread_role(sys::ThreadRole::Bridge);
  sys::ManualClock clock;
  CountingSink sink;
  SessionState state;
  state.sample_rate = 48000;
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  net::WsEndpoint ws(sink, 200ms, clock);
  ws.reserve_output(4 + audio_packet_size(MAX_PACKET_FRAMES) + 2 + net::MAX_CONTROL_PAYLOAD);
  const std::vector<float> left(5000, 0.25f), right(5000, -0.25f);

  // 2048 + 2048 + 904 frames, then a keep-alive, each one send step.
  std::vector<SendOutcome> outcomes;
  outcomes.reserve(8);
  ASSERT_EQ(producer.push_block(left.data(), right.data(), 5000), 5000u);
  EXPECT_NO_ALLOCATION({
    for (int i = 0; i < 3; ++i) outcomes.push_back(send_step(ws, consumer, state, clock.now(), clock));
    outcomes.push_back(send_step(ws, consumer, state, clock.now() - KEEP_ALIVE_AFTER, clock));
  });
  EXPECT_EQ(outcomes, std::vector<SendOutcome>(4, SendOutcome::Sent));
  EXPECT_EQ(sink.taken, 4 + audio_packet_size(2048) + 4 + audio_packet_size(2048) + 4 + audio_packet_size(904) + 2 + 4);
}

// Without the buffer sized beforehand, the first full packet does allocate: the tripwire sees it.
TEST(PacketAllocation, TheTripwireSeesAnUnsizedBufferGrow) {
  sys::set_thread_role(sys::ThreadRole::Bridge);
  sys::ManualClock clock;
  CountingSink sink;
  SessionState state;
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  net::WsEndpoint ws(sink, 200ms, clock);
  const std::vector<float> samples(2048, 0.5f);
  ASSERT_EQ(producer.push_block(samples.data(), samples.data(), 2048), 2048u);
  std::size_t allocations = 0;
  {
    tripwire::AudioThreadScope scope;
    (void)send_step(ws, consumer, state, clock.now(), clock);
    allocations = scope.allocations();
  }
  EXPECT_GT(allocations, 0u);
}

}  // namespace
}  // namespace zuzi
