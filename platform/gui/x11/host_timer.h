// The window's one timer on the host's run loop (IRunLoop), repeating at the period the frame
// schedule last asked for, so that an idle window wakes only for its own frames. A host's timer
// repeats at whole milliseconds until unregistered. Some hosts take no new timer inside a
// timer's callback, which is where most new periods arise: the new period is registered first,
// on the other of two handlers, and the old one goes only once it is in, so a refusal leaves
// the old period running instead of no timer at all. An unchanged period keeps its
// registration: the host is asked again only when the window goes from idle to input and back.
#pragma once
#include <algorithm>

#include "platform/gui/frame_schedule.h"
#include "platform/vst3/run_loop.h"

namespace gui {

class HostTimer {
 public:
  using Millis = FrameSchedule::Millis;
  using Time = FrameSchedule::Time;

  HostTimer(vst3::IRunLoop& loop, vst3::ITimerHandler& first, vst3::ITimerHandler& second)
      : loop_(loop), handlers_{&first, &second} {}
  ~HostTimer() { stop(); }
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;

  // Does what the schedule asked for; false when no timer runs afterwards though one should.
  bool apply(const FrameSchedule::Timer& timer) {
    using Action = FrameSchedule::Timer::Action;
    if (timer.action == Action::Stop) {
      stop();
      return true;
    }
    if (timer.action == Action::Set) {
      const auto ms = static_cast<vst3::TimerInterval>(std::max<Millis::rep>(1, timer.delay.count()));
      if (period_ != ms) replace(ms);
    }
    return period_ != 0;
  }

  void stop() {
    if (period_ != 0) loop_.unregisterTimer(handlers_[current_]);
    period_ = 0;
  }

  // The period the host runs, 0 for none.
  Millis period() const { return Millis(period_); }

  // On one of its ticks: a frame due at `due` runs now when the next tick would be late for it.
  // The schedule arms the timer early by its slack, so the tick it armed is the one that runs it.
  bool frame_now(Time due, Time now) const {
    return period_ != 0 && due != FrameSchedule::NEVER && now + Millis(period_) > due;
  }

 private:
  void replace(vst3::TimerInterval ms) {
    const int next = period_ != 0 ? 1 - current_ : current_;
    if (loop_.registerTimer(handlers_[next], ms) != vst3::kResultOk) return;
    if (period_ != 0) loop_.unregisterTimer(handlers_[current_]);
    current_ = next;
    period_ = ms;
  }

  vst3::IRunLoop& loop_;
  vst3::ITimerHandler* handlers_[2];
  int current_ = 0;
  vst3::TimerInterval period_ = 0;
};

}  // namespace gui
