// The real bridge thread under a storm of signals aimed at it, as a host with its own signal
// handlers produces (child processes, profilers, crash reporters). Started as the plug-in starts
// it, the thread takes none of them, so a storm at full rate neither reaches the handler there
// nor slows pairing and the stream. Started on a plain thread that takes them all (a storm of
// one a millisecond then), every interrupted call is made again: a page that trickles its
// request head is still admitted, its stream arrives whole, and a peer that sends nothing is
// still let go.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/thread.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/run_bridge.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr PairingCode CODE = 24681357;
// Far beyond what any step takes on a busy machine: only a bridge that never answers reaches it.
constexpr auto GIVE_UP = 15s;

std::atomic<pthread_t> g_bridge{};
std::atomic<long> g_on_bridge{0};
std::atomic<long> g_elsewhere{0};
void count_signal(int) {
  (pthread_equal(pthread_self(), g_bridge.load()) ? g_on_bridge : g_elsewhere).fetch_add(1, std::memory_order_relaxed);
}

template <class Condition>
bool eventually(Condition done) {
  const auto give_up = Clock::now() + GIVE_UP;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Mode {
  bool own_thread;  // started by sys::start_named_thread, as the plug-in starts it
  int sa_flags;
  const char* name;
};
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// The real bridge thread of one instance with SIGUSR1 sent to it: as fast as the storm thread can
// to our own thread, once a millisecond to a plain one.
class StormedBridge {
 public:
  explicit StormedBridge(const Mode& mode) : mode_(mode) {
    g_on_bridge = 0;
    g_elsewhere = 0;
    struct sigaction action {};
    action.sa_handler = count_signal;
    action.sa_flags = mode.sa_flags;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
    auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
    producer_ = std::move(producer);
    state_->sample_rate = 48000;
    state_->code = CODE;
    if (mode.own_thread) {
      std::optional<std::thread> t =
          sys::start_named_thread("stormed bridge", [state = state_, consumer = std::move(consumer)]() mutable {
            run_bridge(std::move(state), std::move(consumer));
          });
      EXPECT_TRUE(t) << "the bridge thread did not start";
      if (t) bridge_ = std::move(*t);
    } else {
      bridge_ = std::thread(run_bridge, state_, std::move(consumer));
    }
    if (!bridge_.joinable()) return;
    g_bridge = bridge_.native_handle();
    storm_ = std::thread([this] {
      while (!calm_.load(std::memory_order_relaxed)) {
        pthread_kill(bridge_.native_handle(), SIGUSR1);
        sent_.fetch_add(1, std::memory_order_relaxed);
        if (!mode_.own_thread) std::this_thread::sleep_for(1ms);
      }
    });
    // The storm is on before the first client comes.
    EXPECT_TRUE(eventually([this] { return sent_.load() >= 100; }));
  }
  ~StormedBridge() {
    calm_ = true;
    if (storm_.joinable()) storm_.join();
    state_->shutdown = true;
    if (bridge_.joinable()) bridge_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
    EXPECT_EQ(g_elsewhere.load(), 0) << "a signal aimed at the bridge thread ran on another";
    if (mode_.own_thread) {
      EXPECT_EQ(g_on_bridge.load(), 0) << "the host's handler ran on our bridge thread (" << sent_.load() << " sent)";
    } else {
      EXPECT_GT(g_on_bridge.load(), 50) << "the storm never reached the plain thread";
    }
  }

  SessionState& state() { return *state_; }
  FrameProducer& producer() { return producer_; }

 private:
  const Mode mode_;
  SharedSession state_ = std::make_shared<SessionState>();
  FrameProducer producer_;
  std::thread bridge_;
  std::atomic<bool> calm_{false};
  std::atomic<long> sent_{0};
  std::thread storm_;
  struct sigaction previous_ {};
};

// A client of the bridge's port, once the listener is up.
net::Socket connect_to_bridge() {
  const auto give_up = Clock::now() + GIVE_UP;
  for (;;) {
    net::Result<net::Socket> c = net::Socket::connect_tcp({{127, 0, 0, 1}, BRIDGE_PORT});
    if (c.ok()) {
      EXPECT_EQ(c.value.set_read_timeout_ms(static_cast<unsigned>(std::chrono::milliseconds(GIVE_UP).count())),
                net::SockError::None);
      return std::move(c.value);
    }
    if (Clock::now() > give_up) {
      ADD_FAILURE() << "the bridge never listened";
      return {};
    }
    std::this_thread::sleep_for(5ms);
  }
}

bool read_exact(net::Socket& s, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const net::Result<std::size_t> got = s.recv(std::span(out, n));
    if (!got.ok()) return false;
    out += got.value;
    n -= got.value;
  }
  return true;
}

// The head sent in pieces of 9 bytes with 4 ms between them: about 100 ms in all, inside the
// bridge's 200 ms bound. The pauses are the page under test (a head that comes in pieces, with
// signals arriving while the bridge reads it), not a wait for anything.
void trickle_request_head(net::Socket& s) {
  const std::string head = "GET /" + std::to_string(CODE) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
  for (std::size_t at = 0; at < head.size(); at += 9) {
    const std::size_t n = std::min<std::size_t>(9, head.size() - at);
    ASSERT_EQ(net::send_all(s, std::span(bytes + at, n)), net::SockError::None);
    std::this_thread::sleep_for(4ms);
  }
}

std::string read_response_head(net::Socket& s) {
  std::string head;
  std::uint8_t byte;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
    if (!read_exact(s, &byte, 1)) break;
    head.push_back(static_cast<char>(byte));
  }
  return head;
}

// One server frame: opcode and payload (server frames are never masked).
std::optional<std::pair<int, std::vector<std::uint8_t>>> read_frame(net::Socket& s) {
  std::uint8_t h[2];
  if (!read_exact(s, h, 2)) return std::nullopt;
  std::uint64_t len = h[1] & 0x7F;
  if (len == 126 || len == 127) {
    std::uint8_t ext[8];
    const std::size_t n = len == 126 ? 2 : 8;
    if (!read_exact(s, ext, n)) return std::nullopt;
    len = 0;
    for (std::size_t k = 0; k < n; ++k) len = len << 8 | ext[k];
  }
  std::vector<std::uint8_t> payload(len);
  if (len > 0 && !read_exact(s, payload.data(), len)) return std::nullopt;
  return std::make_pair(h[0] & 0x0F, std::move(payload));
}

float sequence_value(std::uint64_t k, int channel) { return static_cast<float>(k % 100000) + (channel ? 0.5f : 0.25f); }

struct SignalStorm : ::testing::TestWithParam<Mode> {};

TEST_P(SignalStorm, ATricklingPageIsAdmittedAndItsStreamArrivesWhole) {
  StormedBridge bridge(GetParam());
  net::Socket page = connect_to_bridge();
  ASSERT_TRUE(page.is_open());
  trickle_request_head(page);
  const std::string response = read_response_head(page);
  ASSERT_EQ(response.rfind("HTTP/1.1 101", 0), 0u) << "the page got: " << response;

  // Frames in order while the storm goes on: what the audio thread pushes is what the page reads.
  ASSERT_TRUE(eventually([&] { return bridge.state().connected.load(); })) << "the bridge never reported the page";
  constexpr std::uint64_t TOTAL = 5 * 48000;
  std::uint64_t pushed = 0, received = 0;
  std::vector<float> left(480), right(480);
  while (received < TOTAL) {
    if (pushed < TOTAL && pushed - received < 8192) {
      for (std::size_t k = 0; k < left.size(); ++k) {
        left[k] = sequence_value(pushed + k, 0);
        right[k] = sequence_value(pushed + k, 1);
      }
      ASSERT_EQ(bridge.producer().push_block(left.data(), right.data(), left.size()), left.size());
      pushed += left.size();
    }
    auto frame = read_frame(page);
    ASSERT_TRUE(frame) << "the stream broke after " << received << " frames";
    if (frame->second.size() == 4) continue;  // a keep-alive
    ASSERT_EQ(frame->first, 2) << "binary messages only";
    const std::vector<std::uint8_t>& p = frame->second;
    ASSERT_EQ((p.size() - 4) % 8, 0u);
    std::uint32_t rate;
    std::memcpy(&rate, p.data(), 4);
    EXPECT_EQ(rate, 48000u);
    for (std::size_t at = 4; at < p.size(); at += 8, ++received) {
      float l, r;
      std::memcpy(&l, &p[at], 4);
      std::memcpy(&r, &p[at + 4], 4);
      ASSERT_EQ(l, sequence_value(received, 0)) << "frame " << received;
      ASSERT_EQ(r, sequence_value(received, 1)) << "frame " << received;
    }
  }
}

// Retries that restarted the handshake's bound at each interruption would hold the peer for as
// long as the storm lasts, and so past the give-up.
TEST_P(SignalStorm, APeerThatSendsNothingIsLetGo) {
  StormedBridge bridge(GetParam());
  for (int round = 0; round < 3; ++round) {
    net::Socket idle = connect_to_bridge();
    ASSERT_TRUE(idle.is_open());
    std::uint8_t byte;
    const net::Result<std::size_t> got = idle.recv(std::span(&byte, 1));
    EXPECT_FALSE(got.ok() && got.value > 0) << "the bridge answered a peer that sent nothing";
    EXPECT_NE(got.error, net::SockError::TimedOut) << "the bridge still held the silent peer at the give-up";
  }
  // And the bridge still admits the next page.
  net::Socket page = connect_to_bridge();
  trickle_request_head(page);
  EXPECT_EQ(read_response_head(page).rfind("HTTP/1.1 101", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, SignalStorm,
                         ::testing::Values(Mode{true, 0, "OwnThread"}, Mode{true, SA_RESTART, "OwnThreadRestart"},
                                           Mode{false, 0, "PlainThread"},
                                           Mode{false, SA_RESTART, "PlainThreadRestart"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zuzi
