// Starts the bridge thread with its own share of the session and the consuming end, and on
// teardown raises `shutdown` and joins it. Never wakes the thread or waits for anything else.
#include "bridge_link.h"

#include "src/bridge/run_bridge.h"

namespace zuzi {

BridgeLink::BridgeLink(StartThread start) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  producer_ = std::move(producer);
  state_ = std::make_shared<SessionState>();
  thread_ = start("Vantri Zuzi", [state = state_, consumer = std::move(consumer)]() mutable {
    run_bridge(std::move(state), std::move(consumer));
  });
  // A thread that cannot start leaves a working pass-through that can never pair.
  state_->port_busy.store(!thread_.has_value(), std::memory_order_relaxed);
}

BridgeLink::~BridgeLink() {
  state_->shutdown.store(true, std::memory_order_relaxed);
  if (std::optional<std::thread> thread = std::exchange(thread_, std::nullopt)) {
    if (thread->joinable()) thread->join();
  }
}

}  // namespace zuzi
