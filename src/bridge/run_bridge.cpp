#include "run_bridge.h"

#include <chrono>

#include "platform/sys/clock.h"

namespace zuzi {

// Scaffolding until the server lands: honours shutdown with the idle pause, serves nothing.
void run_bridge(SharedSession state, FrameConsumer consumer) {
  (void)consumer;
  while (!state->shutdown.load(std::memory_order_relaxed)) sys::sleep_for(std::chrono::milliseconds(25));
}

}  // namespace zuzi
