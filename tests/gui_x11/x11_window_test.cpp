// The X11 window shell through the view, against the X server named by DISPLAY (the private Xvfb
// of scripts/test-editor-linux.sh; skipped where there is none): what it registers with the
// host's run loop and gives back, a parent that is no window, the host destroying the parent
// before removed(), and the host's own GLX context across the shell's callbacks; and, with no
// display, where the input layer puts the pointer after a click's release was held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/view.h"
#include "platform/sys/diag.h"
#include "platform/vst3/run_loop.h"
#include "platform/vst3/view.h"
#include "src/editor/editor.h"
#include "src/lib/plugin_info.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the names above.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cfloat>

#include "platform/gui/x11/input.h"

namespace {

using namespace vst3;

std::vector<std::string> g_events;
void record(const sys::diag::Event& e) { g_events.push_back(std::string(e.text)); }

// The host's run loop, called by the test itself: it keeps what was registered (with a
// reference, as hosts do) so the test can fire the callbacks.
struct ManualRunLoop : IRunLoop {
  std::vector<std::pair<IEventHandler*, int>> fds;
  std::vector<std::pair<ITimerHandler*, TimerInterval>> timers;
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 2; }
  uint32 release() override { return 1; }
  tresult registerEventHandler(IEventHandler* h, FileDescriptor fd) override {
    if (!h) return kInvalidArgument;
    h->addRef();
    fds.emplace_back(h, fd);
    return kResultTrue;
  }
  tresult unregisterEventHandler(IEventHandler* h) override {
    auto it = std::find_if(fds.begin(), fds.end(), [&](auto& f) { return f.first == h; });
    if (it == fds.end()) return kResultFalse;
    fds.erase(it);
    h->release();
    return kResultTrue;
  }
  tresult registerTimer(ITimerHandler* h, TimerInterval ms) override {
    if (!h || ms == 0) return kInvalidArgument;
    h->addRef();
    timers.emplace_back(h, ms);
    return kResultTrue;
  }
  tresult unregisterTimer(ITimerHandler* h) override {
    auto it = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.first == h; });
    if (it == timers.end()) return kResultFalse;
    timers.erase(it);
    h->release();
    return kResultTrue;
  }
  // Both callbacks, as a host's loop turn does, `turns` times 20 ms apart.
  void turn(int turns) {
    for (int k = 0; k < turns; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!fds.empty()) {
        IEventHandler* h = fds.front().first;
        h->addRef();
        h->onFDIsSet(fds.front().second);
        h->release();
      }
      if (!timers.empty()) {
        ITimerHandler* h = timers.front().first;
        h->addRef();
        h->onTimer();
        h->release();
      }
    }
  }
};

struct Frame : IPlugFrame {
  IRunLoop* loop;
  explicit Frame(IRunLoop* l) : loop(l) {}
  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = IRunLoop::iid.matches(iid) ? loop : nullptr;
    return *obj ? kResultOk : kNoInterface;
  }
  uint32 addRef() override { return 2; }
  uint32 release() override { return 1; }
  tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

struct X11Window : ::testing::Test {
  Display* display = nullptr;
  Window parent = 0;
  std::shared_ptr<framework::EditorSlot> slot = std::make_shared<framework::EditorSlot>();
  IPlugView* view = nullptr;
  ManualRunLoop loop;
  Frame frame{&loop};

  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || !(display = XOpenDisplay(nullptr))) GTEST_SKIP() << "no X display";
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 360, 240, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    slot->editor = zuzi::make_editor(std::make_shared<zuzi::SessionState>());
    view = framework::create_editor_view(slot, zuzi::plugin_info().diag_target);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    g_events.clear();
    sys::diag::set_receiver(record);
  }
  void TearDown() override {
    sys::diag::set_receiver(nullptr);
    if (view) {
      view->setFrame(nullptr);
      view->release();
    }
    if (display) XCloseDisplay(display);
  }
  void* parent_id(Window w) const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }
};

TEST_F(X11Window, RegistersBothCallbacksAndGivesThemBackOnRemoved) {
  ASSERT_EQ(view->attached(parent_id(parent), "X11EmbedWindowID"), kResultOk);
  ASSERT_EQ(loop.fds.size(), 1u);
  ASSERT_EQ(loop.timers.size(), 1u);
  EXPECT_GT(loop.timers[0].second, 0u);
  loop.turn(10);
  EXPECT_NE(slot->window(), nullptr);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
  EXPECT_TRUE(g_events.empty());
}

TEST_F(X11Window, AParentThatIsNoWindowFailsWithAnEvent) {
  EXPECT_EQ(view->attached(parent_id(0x0badf00d), "X11EmbedWindowID"), kResultFalse);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], "Failed to create editor: the parent is not an X window");
  EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
  EXPECT_EQ(slot->window(), nullptr);
}

TEST_F(X11Window, TheHostDestroyingTheParentFirstLeavesNothingBehind) {
  ASSERT_EQ(view->attached(parent_id(parent), "X11EmbedWindowID"), kResultOk);
  loop.turn(3);
  XDestroyWindow(display, parent);
  XSync(display, False);
  for (int k = 0; k < 50 && slot->window()->alive(); ++k) loop.turn(1);
  EXPECT_FALSE(slot->window()->alive()) << "the window noticed it went with its parent";
  EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
  EXPECT_EQ(view->removed(), kResultOk) << "the slot owned it until the host removed the view";
  EXPECT_EQ(slot->window(), nullptr);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(X11Window, TheHostsGlxContextIsCurrentAgainAfterEveryCallback) {
  static const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  ASSERT_TRUE(configs && count > 0);
  GLXContext mine = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
  XSetWindowAttributes set{};
  set.colormap = XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
  const Window drawable = XCreateWindow(display, DefaultRootWindow(display), 400, 0, 64, 64, 0, visual->depth,
                                        InputOutput, visual->visual, CWColormap, &set);
  XFree(visual);
  XFree(configs);
  ASSERT_TRUE(mine && glXMakeCurrent(display, drawable, mine));

  ASSERT_EQ(view->attached(parent_id(parent), "X11EmbedWindowID"), kResultOk);
  int lost = 0;
  for (int k = 0; k < 10; ++k) {
    loop.turn(1);
    if (glXGetCurrentContext() != mine || glXGetCurrentDrawable() != drawable || glXGetCurrentDisplay() != display)
      ++lost;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(glXGetCurrentContext(), mine) << "closing the window gives the host's context back too";
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, mine);
  XDestroyWindow(display, drawable);
}

// The pointer comes from events only: what moved it while a release was held must still land,
// once, when the hold ends.
TEST(X11Pointer, WhereItWentDuringAHeldReleaseTakesEffectOnceAfterIt) {
  auto motion = [](int type, int x, int y) {
    XEvent e = {};
    e.type = type;
    if (type == MotionNotify) e.xmotion.x = x, e.xmotion.y = y;
    else e.xcrossing.x = x, e.xcrossing.y = y;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<XEvent> held;
    ImVec2 after;
  };
  const ImVec2 press(10, 10), off(-FLT_MAX, -FLT_MAX);
  const Case cases[] = {
      {"nothing moved", {}, press},
      {"moved", {motion(MotionNotify, 30, 40), motion(MotionNotify, 50, 60)}, ImVec2(50, 60)},
      {"moved, then left", {motion(MotionNotify, 50, 60), motion(LeaveNotify, 400, 60)}, off},
      {"left and came back", {motion(LeaveNotify, 400, 60), motion(EnterNotify, 5, 6)}, ImVec2(5, 6)},
  };
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  for (const Case& c : cases) {
    gui::X11Input input;
    io.MousePos = press;
    for (const XEvent& e : c.held) input.hold_pointer(e);
    EXPECT_EQ(io.MousePos.x, press.x) << c.what << ": held until the frame";
    input.pointer_free(io);
    EXPECT_EQ(io.MousePos.x, c.after.x) << c.what;
    EXPECT_EQ(io.MousePos.y, c.after.y) << c.what;
    io.MousePos = ImVec2(70, 80);  // a motion after the hold
    input.pointer_free(io);
    EXPECT_EQ(io.MousePos.x, 70) << c.what << ": the held position is not applied again";
  }
  ImGui::DestroyContext(context);
}

}  // namespace
