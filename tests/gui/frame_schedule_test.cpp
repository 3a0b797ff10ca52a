// When the window shell runs its next frame, and what it does to its one timer.
#include "platform/gui/frame_schedule.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

using namespace std::chrono_literals;
using Time = FrameSchedule::Time;
using Action = FrameSchedule::Timer::Action;

const Time T0 = Time() + 1000s;

TEST(FrameSchedule, NextFrameFollowsTheAppInputAndHeldClicks) {
  struct Case {
    const char* what;
    std::optional<FrameSchedule::Millis> request;
    bool released, mouse_down;
    Time last_input;
    Time want;
  };
  const Time idle = T0 - 1s;  // input long ago
  const Case cases[] = {
      {"idle app asks for nothing", std::nullopt, false, false, idle, FrameSchedule::NEVER},
      {"idle app asks within 120 ms", 120ms, false, false, idle, T0 + 120ms},
      {"recent input paces at 16 ms", 120ms, false, false, T0 - 100ms, T0 + 16ms},
      {"input just past the linger", std::nullopt, false, false, T0 - 300ms, FrameSchedule::NEVER},
      {"a held button paces at 16 ms", std::nullopt, false, true, idle, T0 + 16ms},
      {"a sooner app request wins", 5ms, false, true, idle, T0 + 5ms},
      {"a released held click runs at once", 120ms, true, false, idle, T0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameSchedule::next_frame(T0, c.request, c.released, c.mouse_down, c.last_input), c.want) << c.what;
}

TEST(FrameSchedule, ArmKeepsTheEarliestFrameAndClampsTheTimer) {
  FrameSchedule s;
  const auto shortest = 10ms;
  // Armed early by the slack, never below the system's least delay nor above the longest.
  FrameSchedule::Timer t = s.arm(T0 + 120ms, T0, shortest);
  EXPECT_EQ(t.action, Action::Set);
  EXPECT_EQ(t.delay, 108ms);
  EXPECT_EQ(s.due(), T0 + 120ms);
  // A later frame leaves the timer alone; a sooner one re-arms it.
  EXPECT_EQ(s.arm(T0 + 200ms, T0, shortest).action, Action::Keep);
  t = s.arm(T0 + 15ms, T0, shortest);
  EXPECT_EQ(t.action, Action::Set);
  EXPECT_EQ(t.delay, shortest);
  EXPECT_EQ(s.due(), T0 + 15ms);
  // While a frame runs nothing is due, so whatever it arms takes effect, even "never".
  s.frame_started();
  EXPECT_EQ(s.arm(FrameSchedule::NEVER, T0, shortest).action, Action::Stop);
  EXPECT_EQ(s.arm(T0 + 10min, T0, shortest).delay, FrameSchedule::TIMER_LONGEST);
  EXPECT_EQ(s.arm(T0 - 5ms, T0, shortest).delay, shortest) << "a frame already due runs as soon as it can";
}

}  // namespace
}  // namespace gui
