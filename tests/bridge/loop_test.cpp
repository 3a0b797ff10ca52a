// The outer cycle on a manual clock: the bind of a busy port is tried again every 25 ms, and
// port_busy follows each try; one pending connection is taken per cycle. Binds the product's
// port, so it runs in the test's own network namespace.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/manual_clock.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/run_bridge.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {
namespace {

using namespace std::chrono_literals;

// A manual clock that lets the test act at the end of every sleep, on the bridge's own thread.
class HookedClock final : public sys::Clock {
 public:
  sys::Instant now() override { return inner.now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(d);
    inner.sleep_for(d);
    after_sleep(std::chrono::duration_cast<std::chrono::milliseconds>(inner.elapsed()).count());
  }
  sys::ManualClock inner;
  std::function<void(long long ms)> after_sleep;
  std::vector<std::chrono::nanoseconds> sleeps;
};

TEST(OuterCycle, ABusyPortIsTriedEvery25MsAndPortBusyFollowsEachTry) {
  const struct {
    const char* what;
    long long free_at_ms, clear_code_at_ms;        // -1: never
    std::vector<std::pair<long long, bool>> seen;  // port_busy at the end of each pause
  } cases[] = {
      {"freed at 100: the bind at 100 succeeds",
       100,
       -1,
       {{25, false}, {50, true}, {75, true}, {100, true}, {125, false}, {150, false}}},
      {"code cleared at 75: no more tries, port_busy stays",
       100,
       75,
       {{25, false}, {50, true}, {75, true}, {100, true}, {125, true}, {150, true}}},
  };
  for (const auto& c : cases) {
    std::optional<net::Socket> blocker;
    {
      net::Result<net::Socket> bound = net::Socket::listen_tcp({{127, 0, 0, 1}, BRIDGE_PORT}, 4);
      ASSERT_TRUE(bound.ok()) << "the port is taken by someone else";
      blocker.emplace(std::move(bound.value));
    }
    auto shared = std::make_shared<SessionState>();
    shared->code = 27182818;
    auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
    HookedClock clock;
    std::vector<std::pair<long long, bool>> seen;
    clock.after_sleep = [&](long long ms) {
      seen.emplace_back(ms, shared->port_busy.load());
      if (ms == c.free_at_ms) blocker.reset();
      if (ms == c.clear_code_at_ms) shared->code = 0;
      if (ms >= 150) shared->shutdown = true;
    };
    run_bridge_on(clock, shared, std::move(consumer));
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>(6, CYCLE_PAUSE)) << c.what;
  }
}

// Two pages whose whole (refused) request is waiting before the cycle at 50 ms: the first is
// answered in that cycle, the second in the next one, 25 ms later, and neither changes the state.
TEST(OuterCycle, OnePendingConnectionIsTakenPerCycle) {
  constexpr PairingCode CODE = 16180339;
  auto shared = std::make_shared<SessionState>();
  shared->code = CODE;
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  const std::string refused = "GET /" + std::to_string(CODE + 1) +
                              " HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  std::vector<net::Socket> pages;
  std::vector<std::pair<long long, int>> answered;  // at the end of each pause: pages answered so far
  const auto answer_count = [&] {
    int n = 0;
    for (net::Socket& page : pages) n += page.peek(net::ByteStream::Within::zero()).value == 1;
    return n;
  };
  HookedClock clock;
  clock.after_sleep = [&](long long ms) {
    if (ms == 50) {  // the listener was bound in the cycle at 25
      for (int i = 0; i < 2; ++i) {
        net::Result<net::Socket> c = net::Socket::connect_tcp({{127, 0, 0, 1}, BRIDGE_PORT});
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(net::send_all(c.value,
                                std::span(reinterpret_cast<const std::uint8_t*>(refused.data()), refused.size())),
                  net::SockError::None);
        pages.push_back(std::move(c.value));
      }
    }
    answered.emplace_back(ms, answer_count());
    if (ms >= 125) shared->shutdown = true;
  };
  run_bridge_on(clock, shared, std::move(consumer));
  const std::vector<std::pair<long long, int>> want = {{25, 0}, {50, 0}, {75, 1}, {100, 2}, {125, 2}};
  EXPECT_EQ(answered, want);
  EXPECT_EQ(shared->code.load(), CODE);
  EXPECT_FALSE(shared->connected.load());
  EXPECT_FALSE(shared->port_busy.load());
}

}  // namespace
}  // namespace zuzi
