// The frame loop both window shells share, headless: a shell that only keeps a trace, a clock
// the test moves, and a real toolkit drawing the app's frame; and the loop paced by a host's
// run loop as the X11 shell is.
#include "platform/gui/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/x11/host_timer.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using Time = FrameLoop::Time;
using Action = FrameSchedule::Timer::Action;

const ImWchar LATIN[] = {0x0020, 0x007F, 0};
const Time T0 = Time() + 1000s;

struct TraceShell : FrameLoop::Shell {
  int current = 0;  // make_current() minus restore_current()
  int makes = 0;
  int presents = 0;
  int uploads = 0;
  int gl_missing = 0;   // presents and uploads without the window's GL context
  int gl_needless = 0;  // new frames with it, which need none
  bool pointer_held = false;
  FrameSchedule::Timer timer_set;
  std::function<void(const FrameSchedule::Timer&)> on_timer;

  void make_current() override { ++current, ++makes; }
  void restore_current() override { --current; }
  void new_frame(bool held) override {
    gl_needless += current > 0;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 100);
    io.DeltaTime = 1.0f / 60.0f;
    pointer_held = held;
  }
  void upload_fonts() override {
    ++uploads;
    gl_missing += current == 0;
    unsigned char* pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void present(ImDrawData*) override {
    ++presents;
    gl_missing += current == 0;
  }
  void release_button(int button) override { ImGui::GetIO().MouseDown[button] = false; }
  void timer(const FrameSchedule::Timer& t) override {
    if (t.action != Action::Keep) timer_set = t;
    if (on_timer) on_timer(t);
  }
};

// A loop over a trace shell, with the app's frame and a clock the test moves.
struct Harness {
  explicit Harness(FrameLoop::Millis shortest = 10ms) : shortest(shortest) {}
  FrameLoop::Millis shortest;  // the window's least timer delay
  Time now = T0;
  TraceShell shell;
  std::string text = "a";
  float points = 0;  // a text in this size too, when set
  bool instance_alive = true;
  int updates = 0;
  std::string seen;  // the mouse button as each frame saw it: 'D' down, 'U' up
  std::vector<Time> frame_times;

  framework::FrameAccess frames = [this](const std::function<void()>& update) {
    if (!instance_alive) return false;
    update();
    return true;
  };
  FrameLoop loop{shell, 1.0f, {14.0f, LATIN}, frames, [this] { update(); }, shortest, [this] { return now; }};

  void update() {
    ++updates;
    frame_times.push_back(now);
    Toolkit::request_frame_within(120ms);  // the editor's repaint rule
    ImGui::TextUnformatted(text.c_str());
    if (points > 0) {
      FontScope font(Family::Monospace, points);
      ImGui::TextUnformatted("1");
    }
    seen += ImGui::IsMouseDown(0) ? 'D' : 'U';
  }
  // Runs the frames due from now to `until`, at the host's ticks every 1 ms; how many ran.
  int run_until(Time until) {
    int ran = 0;
    for (; now <= until; now += 1ms) ran += loop.tick();
    now = until;
    return ran;
  }
  void set_button(bool down) {
    FrameLoop::Current scope(loop);
    ImGui::GetIO().MouseDown[0] = down;
  }
};

struct Loop : ::testing::Test, Harness {};

TEST_F(Loop, AnIdleWindowRedrawsExactlyEvery120ms) {
  EXPECT_FALSE(loop.frame_due()) << "nothing runs until the shell asks";
  loop.wake();
  EXPECT_TRUE(loop.tick());
  EXPECT_EQ(loop.due(), T0 + 120ms);
  EXPECT_EQ(shell.timer_set.action, Action::Set);
  EXPECT_EQ(shell.timer_set.delay, 108ms) << "armed early by the slack";
  struct Step {
    Time at;
    bool frame;
  };
  const Step steps[] = {
      {T0 + 119ms, false}, {T0 + 120ms, true}, {T0 + 239ms, false}, {T0 + 240ms, true}, {T0 + 360ms, true},
  };
  for (const Step& s : steps) {
    now = s.at;
    EXPECT_EQ(loop.tick(), s.frame) << (s.at - T0).count();
  }
  EXPECT_EQ(updates, 4);
  EXPECT_EQ(shell.current, 0) << "every frame gave the host its context back";
}

TEST_F(Loop, InputPacesFramesAt16msThenLingersBackToTheAppsPace) {
  loop.wake();
  loop.tick();
  now = T0 + 50ms;
  loop.input();
  EXPECT_EQ(loop.due(), now) << "input is seen at once";
  // From the input at 50 ms, frames every 16 ms while within 300 ms of it; then the 120 ms pace.
  EXPECT_EQ(run_until(T0 + 349ms), 19);
  EXPECT_EQ(loop.due(), T0 + 354ms);
  EXPECT_EQ(run_until(T0 + 354ms), 1);
  EXPECT_EQ(loop.due(), T0 + 474ms);
}

TEST_F(Loop, PresentsOnlyWhatChangedUnlessTheWindowNeedsIt) {
  struct Step {
    const char* what;
    const char* text;
    int redraw;  // frames asked to be presented before this one
    int presents;
  };
  const Step steps[] = {
      {"the first frame", "a", 0, 1},
      {"nothing new", "a", 0, 1},
      {"a new text", "b", 0, 2},
      {"a resize: unchanged frames too", "b", FrameLoop::RESIZED_FRAMES, 3},
      {"  and the one after it", "b", 0, 4},
      {"then only changes again", "b", 0, 4},
      {"an exposed window", "b", 1, 5},
      {"a new text", "c", 0, 6},
  };
  for (const Step& s : steps) {
    text = s.text;
    if (s.redraw > 0) loop.redraw(s.redraw);
    loop.frame();
    EXPECT_EQ(shell.presents, s.presents) << s.what;
  }
}

// Making a context current costs a software GL more than a frame that shows nothing new.
TEST_F(Loop, OnlyFramesThatPresentOrUploadFontsMakeTheGlContextCurrent) {
  struct Step {
    const char* what;
    const char* text;
    float points;
    int makes;  // so far
  };
  const Step steps[] = {
      {"the first frame", "a", 0, 1}, {"nothing new", "a", 0, 1}, {"nothing new again", "a", 0, 1},
      {"a new text", "b", 0, 2},      {"nothing new", "b", 0, 2}, {"a new font size: upload, present", "b", 20, 4},
      {"nothing new", "b", 20, 4},
  };
  for (const Step& s : steps) {
    text = s.text;
    points = s.points;
    loop.frame();
    EXPECT_EQ(shell.makes, s.makes) << s.what;
  }
  EXPECT_EQ(shell.uploads, 1);
  EXPECT_EQ(shell.presents, 3);
  EXPECT_EQ(shell.gl_missing, 0) << "every present and upload had the GL context";
  EXPECT_EQ(shell.gl_needless, 0);
  EXPECT_EQ(shell.current, 0);
  {
    FrameLoop::Ui input(loop);  // as a shell handles an event
    EXPECT_EQ(ImGui::GetCurrentContext(), loop.context());
  }
  EXPECT_EQ(shell.makes, 4) << "input needs no GL";
}

TEST_F(Loop, AResizePresentsItsFramesWithoutWaitingForTheAppsPace) {
  loop.frame();
  loop.redraw(FrameLoop::RESIZED_FRAMES);
  EXPECT_EQ(loop.due(), T0);
  loop.frame();
  EXPECT_EQ(loop.due(), T0 + 16ms) << "one more frame to present";
  now = T0 + 16ms;
  loop.frame();
  EXPECT_EQ(loop.due(), T0 + 136ms);
  EXPECT_EQ(shell.presents, 3);
}

TEST_F(Loop, AClickWithinOneFrameIsSeenDownThenUp) {
  // 'D' press, 'U' release, '|' a frame. The trace is the button as each frame saw it, and a
  // '!' where the next frame was due at once.
  struct Case {
    const char* script;
    const char* seen;
  };
  const Case cases[] = {
      {"D|U|", "DU"},        // a slow click passes straight through
      {"DU||", "D!U"},       // a quick tap: held for one frame, then handed on at once
      {"DU|||", "D!UU"},     // handed on once
      {"D|DU||", "DD!U"},    // pressed again after a frame
      {"U||", "UU"},         // a stray release
      {"DU|DU||", "D!D!U"},  // a second tap while the first release is being handed on
  };
  for (const Case& c : cases) {
    Harness fresh;
    std::string trace;
    for (const char* p = c.script; *p; ++p) {
      if (*p == 'D') {
        fresh.loop.press(0);
        fresh.set_button(true);
      }
      if (*p == 'U' && fresh.loop.release(0)) fresh.set_button(false);
      if (*p == '|') {
        fresh.seen.clear();
        fresh.loop.frame();
        trace += fresh.seen;
        if (fresh.loop.due() == fresh.now) trace += '!';
      }
    }
    EXPECT_EQ(trace, c.seen) << c.script;
  }
}

TEST_F(Loop, TheHeldReleaseKeepsThePointerUntilItsFrameRan) {
  loop.press(0);
  set_button(true);
  EXPECT_FALSE(loop.release(0));
  EXPECT_TRUE(loop.pointer_held());
  loop.frame();  // sees the press; the release is handed on after it
  EXPECT_TRUE(shell.pointer_held);
  EXPECT_TRUE(loop.pointer_held()) << "the frame that sees the release still needs the pointer there";
  loop.frame();
  EXPECT_TRUE(shell.pointer_held);
  EXPECT_FALSE(loop.pointer_held());
  loop.frame();
  EXPECT_FALSE(shell.pointer_held);
}

TEST_F(Loop, AGoneInstanceGetsNoAppFrameAndContextsNestAndComeBack) {
  ImGuiContext* host = ImGui::CreateContext();
  ImGui::SetCurrentContext(host);
  instance_alive = false;
  loop.frame();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(shell.presents, 1) << "an empty frame still shows";
  {
    FrameLoop::Current outer(loop);
    FrameLoop::Current inner(loop);  // a message handled inside another
    EXPECT_EQ(ImGui::GetCurrentContext(), loop.context());
  }
  EXPECT_EQ(shell.makes, 2) << "one for the frame, one for the outer scope";
  EXPECT_EQ(shell.current, 0);
  EXPECT_EQ(ImGui::GetCurrentContext(), host);
  ImGui::DestroyContext(host);
}

// A host's run loop on the test's clock, as a poll() loop keeps it: a timer repeats at its
// period from when it was registered. Strict where hosts may be: it refuses a handler registered
// twice and, when told, any new timer inside a timer's callback.
struct VirtualRunLoop : vst3::IRunLoop {
  explicit VirtualRunLoop(Time& clock) : now(clock) {}
  Time& now;
  bool refuse_in_callback = false;
  bool in_callback = false;
  struct Timer {
    vst3::ITimerHandler* handler;
    FrameLoop::Millis period;
    Time next;
  };
  std::vector<Timer> timers;
  std::vector<vst3::TimerInterval> registered;  // every period the host took, in order
  int wakes = 0;

  vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
  vst3::tresult registerEventHandler(vst3::IEventHandler*, vst3::FileDescriptor) override { return vst3::kResultOk; }
  vst3::tresult unregisterEventHandler(vst3::IEventHandler*) override { return vst3::kResultOk; }
  vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval ms) override {
    if (handler == nullptr || ms == 0 || find(handler) != timers.end()) return vst3::kInvalidArgument;
    if (refuse_in_callback && in_callback) return vst3::kResultFalse;
    timers.push_back({handler, FrameLoop::Millis(ms), now + FrameLoop::Millis(ms)});
    registered.push_back(ms);
    return vst3::kResultOk;
  }
  vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override {
    const auto it = find(handler);
    if (it == timers.end()) return vst3::kResultFalse;
    timers.erase(it);
    return vst3::kResultOk;
  }
  std::vector<Timer>::iterator find(vst3::ITimerHandler* handler) {
    return std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
  }
  // Calls back every timer due until `until`, in time order.
  void run_until(Time until) {
    for (;;) {
      const auto it = std::min_element(timers.begin(), timers.end(),
                                       [](const Timer& a, const Timer& b) { return a.next < b.next; });
      if (it == timers.end() || it->next > until) break;
      now = it->next;
      it->next += it->period;
      vst3::ITimerHandler* handler = it->handler;
      ++wakes;
      in_callback = true;
      handler->onTimer();
      in_callback = false;
    }
    now = until;
  }
};

struct TickHandler : vst3::ITimerHandler {
  explicit TickHandler(std::function<void()> tick) : on_tick(std::move(tick)) {}
  std::function<void()> on_tick;
  vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
  void onTimer() override { on_tick(); }
};

// The loop as the X11 shell runs it: its timer kept on the host's run loop at the period the
// schedule asks for, and a tick that runs the frame the timer was armed for.
struct OnAHostsRunLoop : ::testing::Test, Harness {
  OnAHostsRunLoop() : Harness(16ms) {
    shell.on_timer = [this](const FrameSchedule::Timer& t) { timer.apply(t); };
  }
  VirtualRunLoop host{now};
  TickHandler first{[this] { tick(); }}, second{[this] { tick(); }};
  HostTimer timer{host, first, second};

  void tick() {
    if (timer.frame_now(loop.due(), now)) loop.frame();
  }
  // The time between frames from the frame at `from` on.
  std::vector<FrameLoop::Millis> gaps_from(std::size_t from) const {
    std::vector<FrameLoop::Millis> gaps;
    for (std::size_t k = from + 1; k < frame_times.size(); ++k)
      gaps.push_back(std::chrono::duration_cast<FrameLoop::Millis>(frame_times[k] - frame_times[k - 1]));
    return gaps;
  }
};

TEST_F(OnAHostsRunLoop, AnIdleWindowWakesOnlyForItsRepaintsAndInputForTheInputPace) {
  using Periods = std::vector<vst3::TimerInterval>;
  loop.wake();
  EXPECT_EQ(host.registered, Periods{16}) << "the first frame comes within the shortest period";
  host.run_until(T0 + 2s);
  EXPECT_EQ(timer.period(), 108ms) << "the repaint interval less the slack";
  EXPECT_EQ(host.wakes, updates) << "every wake of an idle window is one of its frames";
  for (FrameLoop::Millis gap : gaps_from(0)) EXPECT_EQ(gap, 108ms);

  const std::size_t idle_frames = frame_times.size();
  const Time input_at = now + 30ms;
  host.run_until(input_at);
  loop.input();
  host.run_until(input_at + 1s);
  EXPECT_EQ(frame_times[idle_frames], input_at + 16ms) << "input waits at most the shortest period";
  // 16 ms apart while within 300 ms of the input, then back to the idle pace.
  const std::vector<FrameLoop::Millis> gaps = gaps_from(idle_frames);
  const auto paced = static_cast<std::size_t>(std::count(gaps.begin(), gaps.end(), 16ms));
  EXPECT_EQ(paced, 18u);
  for (std::size_t k = paced; k < gaps.size(); ++k) EXPECT_EQ(gaps[k], 108ms) << k;
  EXPECT_EQ(host.registered, (Periods{16, 108, 16, 108})) << "the host is asked again only when the period changes";
  EXPECT_EQ(host.timers.size(), 1u);
}

TEST_F(OnAHostsRunLoop, AHostRefusingTimersInsideACallbackKeepsTheOldPeriodAndTheRepaints) {
  host.refuse_in_callback = true;
  loop.wake();
  host.run_until(T0 + 2s);
  EXPECT_EQ(timer.period(), 16ms);
  ASSERT_EQ(host.timers.size(), 1u) << "never left without a timer";
  const std::vector<FrameLoop::Millis> gaps = gaps_from(0);
  ASSERT_FALSE(gaps.empty());
  for (FrameLoop::Millis gap : gaps) EXPECT_EQ(gap, 112ms) << "the last tick before the repaint is late";
}

TEST_F(OnAHostsRunLoop, AWindowThatWantsNoFramesHoldsNoTimerUntilWoken) {
  instance_alive = false;  // no app, so no repaint request
  loop.wake();
  host.run_until(T0 + 1s);
  EXPECT_EQ(frame_times.size(), 0u);
  EXPECT_EQ(shell.presents, 1);
  EXPECT_TRUE(host.timers.empty());
  EXPECT_EQ(timer.period(), 0ms);
  loop.wake();
  EXPECT_EQ(host.timers.size(), 1u);
  host.run_until(now + 16ms);
  EXPECT_EQ(shell.presents, 1) << "an unchanged empty frame ran but was not presented again";
  EXPECT_TRUE(host.timers.empty());
}

}  // namespace
}  // namespace gui
