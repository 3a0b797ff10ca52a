// The streaming rhythm on a manual clock: one connection served start to end by the bridge's own
// serve_connection, the page's side a script. Each case asserts the exact instant of every write:
// the keep-alive 300 ms after the last send, the poll at 60 ms, the 200 ms bound of a flush to a
// page that stops reading, and packets that follow each other with no pause.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/sys/manual_clock.h"
#include "platform/sys/thread_role.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/run_bridge.h"
#include "src/bridge/stream.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"
#include "tests/net/scripted_stream.h"

namespace zuzi {

// Found by the test framework next to the type, for readable failures.
void PrintTo(SendOutcome o, std::ostream* os);
void PrintTo(SendOutcome o, std::ostream* os) {
  *os << (o == SendOutcome::Sent ? "sent" : o == SendOutcome::Waited ? "waited" : "failed");
}

namespace {

using namespace std::chrono_literals;
using nettest::Bytes;
using nettest::Ms;
using nettest::ServerFrame;

constexpr PairingCode CODE = 31415926;

std::string upgrade(PairingCode code) {
  return "GET /" + std::to_string(code) +
         " HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

ServerFrame keep_alive(std::uint32_t rate) { return {0x82, le32(rate)}; }
const ServerFrame EMPTY_CLOSE{0x88, {}};

// One flush: its instant and the frames it carried.
struct Flush {
  double at_ms;
  std::vector<ServerFrame> frames;
  bool operator==(const Flush&) const = default;
};

void PrintTo(const Flush& f, std::ostream* os) {
  *os << "{" << f.at_ms << " ms:";
  for (const ServerFrame& s : f.frames) *os << " op" << int(s.b0 & 0x0F) << "/" << s.payload.size();
  *os << "}";
}

// A page whose request head arrives at `head_at`, a ring, and the state the bridge reads.
struct Session {
  sys::ManualClock clock;
  nettest::ScriptedStream io{clock};
  SessionState state;
  FrameProducer producer;
  FrameConsumer consumer;
  std::size_t answer_bytes = 0;

  explicit Session(Ms head_at = Ms(0)) {
    auto [p, c] = make_frame_ring(FRAME_RING_CAPACITY);
    producer = std::move(p);
    consumer = std::move(c);
    state.code = CODE;
    state.sample_rate = 48000;
    io.arrive(head_at, upgrade(CODE));
    sys::set_thread_role(sys::ThreadRole::Bridge);
  }

  bool serve() { return serve_connection(io, state, consumer, CODE, clock); }

  // Every write after the 101 answer, one per flush (the script takes whole flushes).
  std::vector<Flush> flushes() const {
    std::vector<Flush> out;
    const auto& writes = io.writes();
    for (std::size_t i = 1; i < writes.size(); ++i) {
      out.push_back({writes[i].at.count(), nettest::server_frames(writes[i].bytes)});
    }
    return out;
  }

  void push_counted(std::uint32_t n) {
    std::vector<float> left(n), right(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      left[k] = static_cast<float>(pushed + k);
      right[k] = -static_cast<float>(pushed + k);
    }
    ASSERT_EQ(producer.push_block(left.data(), right.data(), n), n);
    pushed += n;
  }
  std::uint32_t pushed = 0;
};

TEST(KeepAlive, GoesOutExactly300MsAfterTheLastSendWithTheRateOfTheMoment) {
  const struct {
    double head_ms;  // streaming starts when the head is read
    std::vector<double> keep_alives_ms;
    double close_seen_ms;  // the page closes at 1000; the first poll after sees it
  } cases[] = {
      {0, {300, 600, 900}, 1020},
      {1, {301, 601, 901}, 1021},  // 300 ms from the start, not a multiple of the 2 ms pause
      {7, {307, 607, 907}, 1027},
  };
  for (const auto& c : cases) {
    Session s{Ms(c.head_ms)};
    s.io.close_at(Ms(1000));
    s.io.after_write = [&] {
      if (s.io.writes().size() == 2) s.state.sample_rate = 44100;  // after the first keep-alive
    };
    ASSERT_TRUE(s.serve());
    const std::vector<Flush> want = {
        {c.keep_alives_ms[0], {keep_alive(48000)}},
        {c.keep_alives_ms[1], {keep_alive(44100)}},
        {c.keep_alives_ms[2], {keep_alive(44100)}},
        {c.close_seen_ms, {EMPTY_CLOSE}},
    };
    EXPECT_EQ(s.flushes(), want) << "head at " << c.head_ms;
    EXPECT_EQ(s.state.code.load(), 0u);
    EXPECT_FALSE(s.state.connected.load());
  }
}

TEST(Poll, ThePageIsReadEvery60MsAndWhatItSentDecidesTheStream) {
  const struct {
    const char* what;
    double sent_ms;
    Bytes frame;
    double read_ms;  // the poll that takes it
    std::vector<Flush> flushes;
  } cases[] = {
      {"a ping at 10 is read at 60, its pong rides with the next packet",
       10,
       nettest::client_frame(0x89, "hi"),
       60,
       {{300, {keep_alive(48000), {0x8A, nettest::bytes_of("hi")}}}, {420, {EMPTY_CLOSE}}}},
      {"a ping at 60 is read at 60",
       60,
       nettest::client_frame(0x89, ""),
       60,
       {{300, {keep_alive(48000), {0x8A, {}}}}, {420, {EMPTY_CLOSE}}}},
      {"a ping at 61 waits for the poll at 120",
       61,
       nettest::client_frame(0x89, ""),
       120,
       {{300, {keep_alive(48000), {0x8A, {}}}}, {420, {EMPTY_CLOSE}}}},
      {"a pong is ignored",
       130,
       nettest::client_frame(0x8A, "x"),
       180,
       {{300, {keep_alive(48000)}}, {420, {EMPTY_CLOSE}}}},
      {"text at 61 ends the stream at 120", 61, nettest::client_frame(0x81, "hello"), 120, {{120, {EMPTY_CLOSE}}}},
      {"binary at 5 ends it at 60", 5, nettest::client_frame(0x82, "\x01"), 60, {{60, {EMPTY_CLOSE}}}},
      {"a close at 130 is echoed at 180",
       130,
       nettest::client_frame(0x88,
                             "\x03\xe8"
                             "bye"),
       180,
       {{180,
         {{0x88, nettest::bytes_of("\x03\xe8"
                                   "bye")}}}}},
  };
  for (const auto& c : cases) {
    Session s;
    s.io.arrive(Ms(c.sent_ms), c.frame).close_at(Ms(400));  // the end is seen by the poll at 420
    ASSERT_TRUE(s.serve()) << c.what;
    const std::vector<Ms>& reads = s.io.read_times();  // the head's, then the frame's (a few reads)
    ASSERT_GE(reads.size(), 2u) << c.what;
    for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i].count(), c.read_ms) << c.what;
    EXPECT_EQ(s.flushes(), c.flushes) << c.what;
    EXPECT_EQ(s.state.code.load(), 0u) << c.what;
  }
}

TEST(Batches, FramesWaitingGoOutInPacketsOf2048WithNoPauseBetween) {
  Session s;
  s.io.close_at(Ms(650));
  s.io.after_write = [&] {
    if (s.io.writes().size() == 2) s.push_counted(5000);  // right after the first keep-alive
  };
  ASSERT_TRUE(s.serve());
  const std::vector<Flush> got = s.flushes();
  ASSERT_EQ(got.size(), 6u);
  const std::size_t frames[] = {0, 2048, 2048, 904, 0};
  const double at[] = {300, 300, 300, 300, 600};
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].at_ms, at[i]) << i;
    ASSERT_EQ(got[i].frames.size(), 1u) << i;
    const Bytes& p = got[i].frames[0].payload;
    ASSERT_EQ(p.size(), 4 + 8 * frames[i]) << i;
    for (std::size_t k = 0; k < frames[i]; ++k, ++next) {
      float left, right;
      std::memcpy(&left, p.data() + 4 + 8 * k, 4);
      std::memcpy(&right, p.data() + 8 + 8 * k, 4);
      ASSERT_EQ(left, static_cast<float>(next));
      ASSERT_EQ(right, -static_cast<float>(next));
    }
  }
  EXPECT_EQ(got[5], (Flush{660, {EMPTY_CLOSE}}));
}

TEST(Flush, APageThatStopsReadingIsGivenUpAtThe200MsBoundOfTheFlush) {
  Session s;
  const std::size_t answer = upgrade(CODE).size();     // more than the 101: its whole fits
  const std::size_t takes = answer + 6 + 16392 + 100;  // then one keep-alive, one full packet and a little
  s.io.take_at_most(takes);
  s.io.after_write = [&] {
    if (s.io.writes().size() == 2) s.push_counted(5000);
  };
  EXPECT_TRUE(s.serve());
  EXPECT_EQ(Ms(s.clock.elapsed()).count(), 500);  // the second packet began at 300
  EXPECT_EQ(s.io.writes().back().at.count(), 300);
  EXPECT_EQ(s.state.code.load(), 0u);
  EXPECT_FALSE(s.state.connected.load());
}

// The send step on its own: due or not by a nanosecond, and what it takes from the ring.
TEST(SendStep, DueAt300MsExactlyAndAtOnceWithFrames) {
  const struct {
    const char* what;
    std::chrono::nanoseconds since_last_send;
    std::uint32_t frames_waiting;
    SendOutcome outcome;
    double clock_moved_ms;
    std::size_t payload_bytes;  // of the one packet sent
  } cases[] = {
      {"299.999999 ms is not yet due", 300ms - 1ns, 0, SendOutcome::Waited, 2, 0},
      {"300 ms is due", 300ms, 0, SendOutcome::Sent, 0, 4},
      {"one frame goes at once", 0ms, 1, SendOutcome::Sent, 0, 12},
      {"2049 frames: 2048 now", 5ms, 2049, SendOutcome::Sent, 0, 4 + 8 * 2048},
  };
  for (const auto& c : cases) {
    Session s;
    auto ws = net::server_handshake(
        s.io, [](const net::HttpRequest&) { return std::nullopt; }, 200ms, s.clock);
    ASSERT_TRUE(ws);
    s.clock.advance(1s);
    s.push_counted(c.frames_waiting);
    const sys::Instant before = s.clock.now();
    const std::size_t writes = s.io.writes().size();
    EXPECT_EQ(send_step(*ws, s.consumer, s.state, before - c.since_last_send, s.clock), c.outcome) << c.what;
    EXPECT_EQ(Ms(s.clock.now() - before).count(), c.clock_moved_ms) << c.what;
    if (c.payload_bytes == 0) {
      EXPECT_EQ(s.io.writes().size(), writes) << c.what;
    } else {
      ASSERT_EQ(s.io.writes().size(), writes + 1) << c.what;
      const auto frames = nettest::server_frames(s.io.writes().back().bytes);
      ASSERT_EQ(frames.size(), 1u) << c.what;
      EXPECT_EQ(frames[0].payload.size(), c.payload_bytes) << c.what;
    }
  }
}

}  // namespace
}  // namespace zuzi
