// The frame loop both window shells share, headless: a shell that only keeps a trace, a clock
// the test moves, and a real toolkit drawing the app's frame.
#include "platform/gui/frame_loop.h"

#include <gtest/gtest.h>

#include <string>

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
  bool pointer_held = false;
  FrameSchedule::Timer timer_set;

  void make_current() override { ++current, ++makes; }
  void restore_current() override { --current; }
  void new_frame(bool held) override {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 100);
    io.DeltaTime = 1.0f / 60.0f;
    pointer_held = held;
  }
  void upload_fonts() override {
    unsigned char* pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void present(ImDrawData*) override { ++presents; }
  void release_button(int button) override { ImGui::GetIO().MouseDown[button] = false; }
  void timer(const FrameSchedule::Timer& t) override {
    if (t.action != Action::Keep) timer_set = t;
  }
};

// A loop over a trace shell, with the app's frame and a clock the test moves.
struct Harness {
  Time now = T0;
  TraceShell shell;
  std::string text = "a";
  bool instance_alive = true;
  int updates = 0;
  std::string seen;  // the mouse button as each frame saw it: 'D' down, 'U' up

  framework::FrameAccess frames = [this](const std::function<void()>& update) {
    if (!instance_alive) return false;
    update();
    return true;
  };
  FrameLoop loop{shell, 1.0f, {14.0f, LATIN}, frames, [this] { update(); }, 10ms, [this] { return now; }};

  void update() {
    ++updates;
    Toolkit::request_frame_within(120ms);  // the editor's repaint rule
    ImGui::TextUnformatted(text.c_str());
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

}  // namespace
}  // namespace gui
