// Monotonic time and short sleeps for the background threads (never for the audio thread).
#pragma once
#include <chrono>

namespace sys {

using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;

inline Instant now() { return MonoClock::now(); }

// Sleeps at least d. On Windows a plain Sleep rounds up to the 15.6 ms system tick, which would
// turn a 2 ms pause into 16 ms; a high-resolution waitable timer avoids that without changing
// the process-wide timer resolution.
void sleep_for(std::chrono::nanoseconds d);

// The time a loop paces itself by. Loops take one by reference so that a test can hand them a
// clock it drives and assert exact instants instead of how fast the machine was.
class Clock {
 public:
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;

 protected:
  ~Clock() = default;
};

// The monotonic clock and the sleep above; one for the whole process.
Clock& real_clock();

}  // namespace sys
