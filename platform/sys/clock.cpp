// Sleeps for the background threads. Never called on the audio thread.
#include "clock.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#endif

namespace sys {

#ifdef _WIN32
namespace {
// One timer per thread, closed when the thread ends.
struct ThreadTimer {
  HANDLE handle = nullptr;
  ThreadTimer() {
    handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (handle == nullptr) handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  ~ThreadTimer() {
    if (handle != nullptr) CloseHandle(handle);
  }
};
}  // namespace
#endif

void sleep_for(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
#ifdef _WIN32
  thread_local ThreadTimer timer;
  if (timer.handle != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>((d.count() + 99) / 100);  // relative, in 100 ns units
    if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer.handle, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
#endif
  std::this_thread::sleep_for(d);
}

namespace {
class RealClock final : public Clock {
 public:
  Instant now() override { return sys::now(); }
  void sleep_for(std::chrono::nanoseconds d) override { sys::sleep_for(d); }
};
}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace sys
