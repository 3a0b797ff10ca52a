// A clock for tests: time stands still until someone sleeps or advances it, and a sleep returns
// at once with the time moved on by exactly its length. Safe to read from another thread while
// the thread under test moves it. The product never uses it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/sys/clock.h"

namespace sys {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start = Instant{}) : ns_(start.time_since_epoch().count()) {}

  Instant now() override { return Instant(MonoClock::duration(ns_.load(std::memory_order_acquire))); }
  void sleep_for(std::chrono::nanoseconds d) override {
    if (d.count() > 0) advance(d);
  }

  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(ticks(d), std::memory_order_acq_rel); }
  // Never moves time back: an instant already passed leaves the clock where it is.
  void advance_to(Instant t) {
    const std::int64_t want = t.time_since_epoch().count();
    std::int64_t have = ns_.load(std::memory_order_acquire);
    while (have < want && !ns_.compare_exchange_weak(have, want, std::memory_order_acq_rel)) {
    }
  }
  // Time since the clock's epoch, for readable assertions.
  std::chrono::nanoseconds elapsed() { return now().time_since_epoch(); }

 private:
  static std::int64_t ticks(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<MonoClock::duration>(d).count();
  }
  std::atomic<std::int64_t> ns_;
};

}  // namespace sys
