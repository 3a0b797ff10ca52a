// When a window's next frame runs: the app's own request, a steady pace while the user
// interacts, and a frame at once for a held click release. Also keeps the one timer armed no
// later than the earliest frame due. Pure arithmetic over times: no window, no timer calls.
#pragma once
#include <algorithm>
#include <chrono>
#include <optional>

namespace gui {

class FrameSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  using Millis = std::chrono::milliseconds;
  static constexpr Time NEVER = Time::max();

  // While the user interacts, the toolkit's hover and press feedback needs frames at a steady pace.
  static constexpr Millis INPUT_CADENCE{16};
  static constexpr Millis INPUT_LINGER{300};
  // Timers fire up to one tick late; arm early enough that a requested frame is never late.
  static constexpr Millis TIMER_SLACK{12};
  static constexpr Millis TIMER_LONGEST{60000};

  // The frame after one that ended at `now`.
  static Time next_frame(Time now, std::optional<Millis> app_request, bool released_held_click, bool mouse_down,
                         Time last_input) {
    Time next = NEVER;
    if (app_request) next = now + *app_request;
    if (released_held_click || mouse_down || now - last_input < INPUT_LINGER)
      next = std::min(next, now + (released_held_click ? Millis(0) : INPUT_CADENCE));
    return next;
  }

  // What the window's timer must do after arm().
  struct Timer {
    enum class Action { Keep, Stop, Set };
    Action action = Action::Keep;
    Millis delay{0};  // for Set
  };

  // Makes sure a frame runs no later than `when`; `shortest` is the system's least timer delay.
  Timer arm(Time when, Time now, Millis shortest) {
    if (when >= due_ && due_ != NEVER) return {};
    due_ = when;
    if (when == NEVER) return {Timer::Action::Stop};
    const Millis wait = std::chrono::duration_cast<Millis>(when - now) - TIMER_SLACK;
    return {Timer::Action::Set, std::clamp(wait, shortest, TIMER_LONGEST)};
  }

  // A frame is running: nothing is due until the frame arms again.
  void frame_started() { due_ = NEVER; }
  Time due() const { return due_; }

 private:
  Time due_ = NEVER;
};

}  // namespace gui
