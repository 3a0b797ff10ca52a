// The outer cycle on a manual clock: the bind of a busy port is tried again every 25 ms, and
// port_busy follows each try. Binds the product's port, so it runs in the test's own network
// namespace.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/manual_clock.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/run_bridge.h"
#include "src/lib/frame_ring.h"
#include "src/lib/session_state.h"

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
    long long free_at_ms, clear_code_at_ms;  // -1: never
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

}  // namespace
}  // namespace zuzi
