// The editor view's answers that need no window: sizes, argument checks, interfaces, reference
// counting, keys and what a view says once its instance is gone; the window's lifetime in the
// editor slot, with windows that only keep count. On Linux also the attaches that fail before
// any window: a host without a run loop, and no X display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/view.h"
#include "platform/gui/imgui_editor.h"
#include "platform/sys/diag.h"
#include "platform/vst3/run_loop.h"
#include "platform/vst3/view.h"

namespace framework {
namespace {

using namespace vst3;

// The one window system each build embeds in, and the one it refuses.
#ifdef _WIN32
constexpr const char* OURS = "HWND";
constexpr const char* OTHER = "X11EmbedWindowID";
#else
constexpr const char* OURS = "X11EmbedWindowID";
constexpr const char* OTHER = "HWND";
#endif

std::vector<std::string> g_events;
void record(const sys::diag::Event& e) { g_events.push_back(std::string(e.target) + ": " + std::string(e.text)); }

struct CountingFrame : IPlugFrame {
  int refs = 1;
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

struct View : ::testing::Test {
  std::shared_ptr<EditorSlot> slot = std::make_shared<EditorSlot>();
  IPlugView* view = nullptr;

  void SetUp() override {
    // A blank editor of the toolkit adapter: the view is tested, not what an app draws.
    slot->editor = gui::make_imgui_editor({360.0f, 240.0f}, {15.0f, nullptr}, [] {});
    view = create_editor_view(slot, "probe");
    ASSERT_NE(view, nullptr);
    g_events.clear();
    sys::diag::set_receiver(record);
  }
  void TearDown() override {
    sys::diag::set_receiver(nullptr);
    if (view) view->release();
  }
  IPlugViewContentScaleSupport* scaling() {
    void* obj = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.bytes, &obj), kResultOk);
    auto* s = static_cast<IPlugViewContentScaleSupport*>(obj);
    view->release();  // the reference queryInterface added
    return s;
  }
};

TEST_F(View, AnswersWithoutAWindow) {
  ViewRect rect{};
  EXPECT_EQ(view->getSize(&rect), kResultOk);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 360);
  EXPECT_EQ(rect.bottom, 240);

  ViewRect big{0, 0, 800, 600};
  ViewRect zero{10, 10, 10, 50};
  ViewRect negative{0, 0, -5, 100};
  struct Case {
    const char* what;
    tresult got, want;
  };
  const Case cases[] = {
      {"getSize(null)", view->getSize(nullptr), kInvalidArgument},
      {"isPlatformTypeSupported(ours)", view->isPlatformTypeSupported(OURS), kResultOk},
      {"isPlatformTypeSupported(NSView)", view->isPlatformTypeSupported("NSView"), kResultFalse},
      {"isPlatformTypeSupported(other)", view->isPlatformTypeSupported(OTHER), kResultFalse},
      {"isPlatformTypeSupported(null)", view->isPlatformTypeSupported(nullptr), kResultFalse},
      {"attached(null, ours)", view->attached(nullptr, OURS), kInvalidArgument},
      {"attached(p, other)", view->attached(&big, OTHER), kInvalidArgument},
      {"attached(p, NSView)", view->attached(&big, "NSView"), kInvalidArgument},
      {"attached(p, null)", view->attached(&big, nullptr), kInvalidArgument},
      {"removed()", view->removed(), kResultFalse},
      {"onSize(null)", view->onSize(nullptr), kInvalidArgument},
      {"onSize(no window)", view->onSize(&big), kResultFalse},
      {"onSize(zero width)", view->onSize(&zero), kResultFalse},
      {"onSize(negative)", view->onSize(&negative), kResultFalse},
      {"checkSizeConstraint(null)", view->checkSizeConstraint(nullptr), kInvalidArgument},
      {"checkSizeConstraint(no window)", view->checkSizeConstraint(&big), kResultFalse},
      {"checkSizeConstraint(zero)", view->checkSizeConstraint(&zero), kResultFalse},
      {"canResize()", view->canResize(), kResultFalse},
      {"onWheel", view->onWheel(1.0f), kNotImplemented},
      {"onFocus", view->onFocus(1), kNotImplemented},
      {"onKeyDown(return)", view->onKeyDown(0, 4, 0), kResultFalse},
      {"onKeyUp(return)", view->onKeyUp(0, 4, 0), kResultFalse},
      {"onKeyDown(0)", view->onKeyDown('a', 0, 0), kResultFalse},
      {"onKeyDown(78)", view->onKeyDown(0, 78, 0), kResultFalse},
      {"setFrame(null)", view->setFrame(nullptr), kResultOk},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(big.right, 800) << "a refused constraint leaves the rectangle alone";
  EXPECT_EQ(view->getSize(&rect), kResultOk);
  EXPECT_EQ(rect.right, 360) << "nothing above changed the size";
}

TEST_F(View, ScaleFactorNeedsAWindowAndAPositiveFiniteValue) {
  IPlugViewContentScaleSupport* s = scaling();
  for (float f : {1.5f, 0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(s->setContentScaleFactor(f), kResultFalse) << f;
  ViewRect rect{};
  EXPECT_EQ(view->getSize(&rect), kResultOk);
  EXPECT_EQ(rect.right, 360);
  EXPECT_EQ(rect.bottom, 240);
}

TEST_F(View, InterfacesAndReferenceCount) {
  void* obj = reinterpret_cast<void*>(1);
  const Uid frame_iid = IPlugFrame::iid;
  EXPECT_EQ(view->queryInterface(frame_iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->queryInterface(FUnknown::iid.bytes, nullptr), kInvalidArgument);
  for (const Uid& iid : {FUnknown::iid, IPlugView::iid}) {
    ASSERT_EQ(view->queryInterface(iid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<void*>(view));
    EXPECT_EQ(view->release(), 1u);
  }
  IPlugViewContentScaleSupport* s = scaling();
  EXPECT_NE(static_cast<void*>(s), static_cast<void*>(view));
  EXPECT_EQ(s->addRef(), 2u);
  EXPECT_EQ(view->release(), 1u) << "both interfaces share one count";
}

TEST_F(View, FrameReferencesAreKeptAndGivenBack) {
  CountingFrame first, second;
  EXPECT_EQ(view->setFrame(&first), kResultOk);
  EXPECT_EQ(first.refs, 2);
  EXPECT_EQ(view->setFrame(&second), kResultOk);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 2);
  EXPECT_EQ(view->setFrame(&second), kResultOk);
  EXPECT_EQ(second.refs, 2) << "setting the same frame again keeps one reference";
  view->release();
  view = nullptr;
  EXPECT_EQ(second.refs, 1) << "the last release of the view gives the frame back";
}

TEST_F(View, InstanceGoneAnswersFalseEverywhere) {
  CountingFrame frame;
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  slot.reset();
  ViewRect rect{0, 0, 100, 100};
  IPlugViewContentScaleSupport* s = scaling();
  struct Case {
    const char* what;
    tresult got;
  };
  const Case cases[] = {
      {"isPlatformTypeSupported", view->isPlatformTypeSupported(OURS)},
      {"attached", view->attached(&rect, OURS)},
      {"attached(null)", view->attached(nullptr, OURS)},
      {"removed", view->removed()},
      {"getSize", view->getSize(&rect)},
      {"getSize(null)", view->getSize(nullptr)},
      {"onSize", view->onSize(&rect)},
      {"checkSizeConstraint", view->checkSizeConstraint(&rect)},
      {"canResize", view->canResize()},
      {"onKeyDown", view->onKeyDown(0, 4, 0)},
      {"setContentScaleFactor", s->setContentScaleFactor(2.0f)},
      {"setFrame(null)", view->setFrame(nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, kResultFalse) << c.what;
  EXPECT_EQ(frame.refs, 1) << "the frame was still given back";
  EXPECT_TRUE(g_events.empty());
}

TEST_F(View, ParentThatIsNoWindowFailsWithAnEvent) {
  void* bogus = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x0badf00d));
  EXPECT_EQ(view->attached(bogus, OURS), kResultFalse);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].rfind("probe: Failed to create editor: ", 0), 0u) << g_events[0];
  EXPECT_EQ(slot->window(), nullptr);
  EXPECT_EQ(view->removed(), kResultFalse);
}

#ifndef _WIN32
// A run loop that accepts everything and keeps count, for attaches that must fail before they
// register anything.
struct CountingRunLoop : IRunLoop {
  int registered = 0;
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 2; }
  uint32 release() override { return 1; }
  tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return ++registered, kResultOk; }
  tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
  tresult registerTimer(ITimerHandler*, TimerInterval) override { return ++registered, kResultOk; }
  tresult unregisterTimer(ITimerHandler*) override { return kResultOk; }
};

// A frame that offers a run loop, or not.
struct LoopFrame : IPlugFrame {
  IRunLoop* loop = nullptr;
  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = loop != nullptr && IRunLoop::iid.matches(iid) ? loop : nullptr;
    return *obj ? kResultOk : kNoInterface;
  }
  uint32 addRef() override { return 2; }
  uint32 release() override { return 1; }
  tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

// DISPLAY as a test wants it, and as it was afterwards.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value) setenv("DISPLAY", value, 1);
    else unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (old_.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST_F(View, AttachWithoutARunLoopOrADisplayFailsWithAnEvent) {
  CountingRunLoop loop;
  struct Case {
    const char* what;
    bool offer_loop;
    const char* display;
    const char* event;
  };
  const Case cases[] = {
      {"no frame, no run loop", false, ":0", "probe: Failed to create editor: the host offers no run loop (IRunLoop)"},
      {"DISPLAY unset", true, nullptr,
       "probe: Failed to create editor: cannot open the X display (DISPLAY is not set)"},
      // A display number no server in this sandbox answers on.
      {"no X server", true, ":9731", "probe: Failed to create editor: cannot open the X display :9731"},
  };
  for (const Case& c : cases) {
    LoopFrame frame;
    frame.loop = c.offer_loop ? &loop : nullptr;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    DisplayVariable display(c.display);
    g_events.clear();
    int parent = 1;
    EXPECT_EQ(view->attached(&parent, OURS), kResultFalse) << c.what;
    ASSERT_EQ(g_events.size(), 1u) << c.what;
    EXPECT_EQ(g_events[0], c.event) << c.what;
    EXPECT_EQ(slot->window(), nullptr) << c.what;
    EXPECT_EQ(view->removed(), kResultFalse) << c.what;
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
  }
  EXPECT_EQ(loop.registered, 0) << "nothing was left registered with the host";
}
#endif

// Windows that only keep count, and call back into the host's view from inside themselves as
// a host reacting to them might.
struct WindowLog {
  int opened = 0;
  int closed = 0;
  bool alive = true;
  std::function<void()> inside;  // runs inside the next call the view makes into the window
  FrameAccess frames;            // the last window's
};

class CountingWindow final : public EditorWindow {
 public:
  explicit CountingWindow(WindowLog& log) : log_(log) {}
  ~CountingWindow() override { ++log_.closed; }
  bool alive() const override { return log_.alive; }
  bool resize(int, int, std::string&) override { return call(); }
  bool set_scale(float, int, int, std::string&) override { return call(); }
  void key(int, bool) override { call(); }
  int width() const override { return 360; }
  int height() const override { return 240; }
  float display_scale() const override { return 0.0f; }

 private:
  bool call() {
    const std::function<void()> inside = std::move(log_.inside);
    log_.inside = nullptr;
    if (inside) inside();
    return true;
  }
  WindowLog& log_;
};

class CountingEditor final : public Editor {
 public:
  explicit CountingEditor(WindowLog& log) : log_(log) {}
  bool supports(std::string_view type) const override { return type == OURS; }
  LogicalSize logical_size() const override { return {360.0f, 240.0f}; }
  float display_scale(void*) const override { return 0.0f; }
  std::unique_ptr<EditorWindow> open(void*, std::string_view, int, int, float, FrameAccess frames, HostContext,
                                     OpenError&) override {
    ++log_.opened;
    log_.alive = true;
    log_.frames = std::move(frames);
    return std::make_unique<CountingWindow>(log_);
  }

 private:
  WindowLog& log_;
};

struct WindowLifetime : ::testing::Test {
  WindowLog log;
  std::shared_ptr<EditorSlot> slot = std::make_shared<EditorSlot>();
  int parent = 1;

  void SetUp() override { slot->editor = std::make_unique<CountingEditor>(log); }
  IPlugView* new_view() { return create_editor_view(slot, "test"); }
};

TEST_F(WindowLifetime, AttachRemoveAndAttachAgainOnOneView) {
  IPlugView* view = new_view();
  EXPECT_EQ(view->attached(&parent, OURS), kResultOk);
  EXPECT_EQ(view->attached(&parent, OURS), kResultFalse) << "one window per instance";
  EXPECT_EQ(log.opened, 1);
  EXPECT_NE(slot->window(), nullptr);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(log.closed, 1);
  EXPECT_EQ(slot->window(), nullptr);
  EXPECT_EQ(view->removed(), kResultFalse) << "closed once";
  EXPECT_EQ(view->attached(&parent, OURS), kResultOk);
  EXPECT_EQ(log.opened, 2);
  view->release();
  EXPECT_EQ(log.closed, 2) << "a view let go without removed takes its window with it";
  EXPECT_EQ(slot->window(), nullptr);
}

TEST_F(WindowLifetime, TwoViewsShareTheInstancesOneWindow) {
  IPlugView* first = new_view();
  IPlugView* second = new_view();
  ASSERT_EQ(first->attached(&parent, OURS), kResultOk);
  EXPECT_EQ(second->attached(&parent, OURS), kResultFalse);
  ViewRect rect{0, 0, 800, 600};
  EXPECT_EQ(second->checkSizeConstraint(&rect), kResultOk) << "the window is the instance's, not the view's";
  EXPECT_EQ(rect.right, 360);

  IPlugView* idle = new_view();
  idle->release();
  EXPECT_EQ(log.closed, 0) << "a view that opened nothing closes nothing when it goes";

  EXPECT_EQ(second->removed(), kResultOk);
  EXPECT_EQ(log.closed, 1);
  ASSERT_EQ(second->attached(&parent, OURS), kResultOk);
  first->release();
  EXPECT_EQ(log.closed, 1) << "the first view's end leaves the second view's window";
  EXPECT_EQ(second->removed(), kResultOk);
  EXPECT_EQ(log.closed, 2);
  second->release();
  EXPECT_EQ(log.closed, 2);
}

TEST_F(WindowLifetime, TheInstancesEndClosesTheWindowOfAViewThatOutlivesIt) {
  IPlugView* view = new_view();
  ASSERT_EQ(view->attached(&parent, OURS), kResultOk);
  int updates = 0;
  EXPECT_TRUE(log.frames([&] { ++updates; }));
  slot.reset();
  EXPECT_EQ(log.closed, 1);
  EXPECT_FALSE(log.frames([&] { ++updates; })) << "no frame reaches a gone instance";
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(view->removed(), kResultFalse);
  EXPECT_EQ(view->attached(&parent, OURS), kResultFalse);
  view->release();
  EXPECT_EQ(log.closed, 1);
}

TEST_F(WindowLifetime, AWindowWhoseNativeWindowWentMakesRoomForTheNext) {
  IPlugView* first = new_view();
  IPlugView* second = new_view();
  ASSERT_EQ(first->attached(&parent, OURS), kResultOk);
  log.alive = false;  // the host destroyed its window, and ours with it, without removed
  ViewRect rect{0, 0, 800, 600};
  EXPECT_EQ(first->onSize(&rect), kResultFalse) << "no window is open for the host's calls";
  EXPECT_EQ(first->checkSizeConstraint(&rect), kResultFalse);
  EXPECT_EQ(log.closed, 0) << "the slot still owns it";
  EXPECT_EQ(second->attached(&parent, OURS), kResultOk);
  EXPECT_EQ(log.closed, 1);
  EXPECT_EQ(log.opened, 2);
  first->release();
  EXPECT_EQ(log.closed, 1);
  second->release();
  EXPECT_EQ(log.closed, 2);
}

TEST_F(WindowLifetime, AHostCallingBackFromInsideTheWindowNeitherWaitsNorFreesIt) {
  IPlugView* view = new_view();
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.bytes, &obj), kResultOk);
  auto* scaling = static_cast<IPlugViewContentScaleSupport*>(obj);
  ViewRect rect{0, 0, 360, 240};
  struct Case {
    const char* what;
    std::function<tresult()> call;
  };
  const Case cases[] = {
      {"onSize", [&] { return view->onSize(&rect); }},
      {"setContentScaleFactor", [&] { return scaling->setContentScaleFactor(1.0f); }},
      {"onKeyDown", [&] { return view->onKeyDown(0, 4, 0) == kResultFalse ? kResultOk : kResultFalse; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(view->attached(&parent, OURS), kResultOk) << c.what;
    const int closed = log.closed;
    bool ran = false;
    log.inside = [&] {
      ran = true;
      // Nothing of the framework is locked: a frame could take the editor mutex here.
      const bool unlocked = slot->mutex.try_lock();
      if (unlocked) slot->mutex.unlock();
      EXPECT_TRUE(unlocked) << c.what;
      int updates = 0;
      EXPECT_TRUE(log.frames([&] { ++updates; })) << c.what;
      EXPECT_EQ(updates, 1) << c.what;
      ViewRect size{};
      EXPECT_EQ(view->getSize(&size), kResultOk) << c.what;
      EXPECT_EQ(view->removed(), kResultOk) << c.what;
      EXPECT_EQ(log.closed, closed) << c.what << ": the window is still in use";
      EXPECT_EQ(view->removed(), kResultFalse) << c.what;
    };
    EXPECT_EQ(c.call(), kResultOk) << c.what;
    EXPECT_TRUE(ran) << c.what;
    EXPECT_EQ(log.closed, closed + 1) << c.what << ": closed once, when the call returned";
    EXPECT_EQ(slot->window(), nullptr) << c.what;
  }
  scaling->release();
  view->release();
  EXPECT_EQ(log.closed, static_cast<int>(std::size(cases)));
}

TEST(PhysicalSize, RoundsHalfAwayAndClamps) {
  struct Case {
    float logical, scale;
    std::int32_t px;
  };
  const Case cases[] = {
      {360.0f, 1.0f, 360},
      {240.0f, 1.0f, 240},
      {360.0f, 1.5f, 540},
      {240.0f, 1.5f, 360},
      {360.0f, 1.25f, 450},
      {240.0f, 1.75f, 420},
      {241.0f, 0.5f, 121},
      {243.0f, 0.5f, 122},
      {360.0f, 1.001f, 360},
      {360.0f, 1.0015f, 361},
      {360.0f, 0.0f, 0},
      {360.0f, -2.0f, 0},
      {360.0f, std::numeric_limits<float>::quiet_NaN(), 0},
      {360.0f, 1e10f, 2147483647},
      {360.0f, std::numeric_limits<float>::infinity(), 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(physical_size(c.logical, c.scale), c.px) << c.logical << " x " << c.scale;
}

}  // namespace
}  // namespace framework
