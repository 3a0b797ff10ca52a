// The editor window on Linux: a top-level X window that the view attaches to with
// "X11EmbedWindowID", and the host's run loop (IRunLoop, offered through the view's frame) as a
// poll() loop over the registered descriptors and timers on the calling (main) thread. Like a
// DAW that draws its own GUI with GL, the host keeps a GLX context of its own current, and
// checks after every callback that the plug-in gave it back. Keys pressed on the window reach
// the view as VST3 key codes. SIGUSR1 closes the editor and opens a new one (removed, a new view,
// attached), as a user closing and reopening the plug-in's window does. The run ends when the
// window is closed (the window manager's close, or Alt+F4 on it) or stdin closes.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor_host.h"
#include "host_objects.h"
#include "platform/vst3/run_loop.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_reopen = 0;
void on_reopen(int) { g_reopen = 1; }

// The run loop a host offers through the view's frame, with the rules hosts keep to: it keeps a
// reference to each handler until it is unregistered, and refuses a null handler, a descriptor
// registered twice and a 0 ms timer.
class RunLoop {
 public:
  vst3::tresult add_fd(vst3::IEventHandler* handler, int fd) {
    if (handler == nullptr || fd < 0) return vst3::kInvalidArgument;
    for (const Fd& f : fds_)
      if (f.fd == fd) return vst3::kInvalidArgument;
    handler->addRef();
    fds_.push_back({handler, fd});
    return vst3::kResultTrue;
  }
  vst3::tresult remove_fd(vst3::IEventHandler* handler) { return drop(fds_, handler); }
  vst3::tresult add_timer(vst3::ITimerHandler* handler, vst3::TimerInterval ms) {
    if (handler == nullptr || ms == 0) return vst3::kInvalidArgument;
    handler->addRef();
    timers_.push_back({handler, std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)});
    return vst3::kResultTrue;
  }
  vst3::tresult remove_timer(vst3::ITimerHandler* handler) { return drop(timers_, handler); }

  std::size_t registered() const { return fds_.size() + timers_.size(); }

  // Waits up to `longest` for a descriptor (the host's own `own` ones first: its X connection,
  // stdin) or a timer, then calls back whatever is due; `after_callback` runs after each
  // callback. Handlers may unregister themselves, or others, from inside their callbacks. The
  // host's own descriptors' poll results are left in `own`.
  template <class After>
  void run_once(std::vector<pollfd>& own, std::chrono::milliseconds longest, After after_callback) {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + longest;
    for (const Timer& t : timers_) wake = std::min(wake, t.next);
    std::vector<pollfd> polled = own;
    for (const Fd& f : fds_) polled.push_back({f.fd, POLLIN, 0});
    // Rounded up: a wait cut down to 0 ms would spin through the last millisecond before a timer.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait)));
    std::copy(polled.begin(), polled.begin() + static_cast<long>(own.size()), own.begin());
    for (std::size_t k = own.size(); k < polled.size(); ++k) {
      if ((polled[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      auto it = std::find_if(fds_.begin(), fds_.end(), [&](const Fd& f) { return f.fd == polled[k].fd; });
      if (it == fds_.end()) continue;  // unregistered by an earlier callback
      it->handler->onFDIsSet(polled[k].fd);
      after_callback();
    }
    std::vector<vst3::ITimerHandler*> due;
    for (Timer& t : timers_) {
      if (Clock::now() < t.next) continue;
      t.next = std::max(t.next + t.period, Clock::now());
      due.push_back(t.handler);
    }
    for (vst3::ITimerHandler* handler : due) {
      if (std::none_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; })) continue;
      handler->onTimer();
      after_callback();
    }
  }

 private:
  // Ends handler's one registration in list and lets go of the reference it held.
  template <typename List, typename Handler>
  static vst3::tresult drop(List& list, Handler* handler) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.handler == handler; });
    if (it == list.end()) return vst3::kResultFalse;
    list.erase(it);
    handler->release();
    return vst3::kResultTrue;
  }

  struct Fd {
    vst3::IEventHandler* handler;
    int fd;
  };
  struct Timer {
    vst3::ITimerHandler* handler;
    std::chrono::milliseconds period;
    Clock::time_point next;
  };
  std::vector<Fd> fds_;
  std::vector<Timer> timers_;
};

// The host frame: resizes the top-level window for the view, and offers the run loop.
class Frame final : public StackObject<vst3::IPlugFrame, vst3::IRunLoop> {
 public:
  Frame(Display* display, Window window, RunLoop& loop) : display_(display), window_(window), loop_(loop) {}

  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* r) noexcept override {
    if (!view || !r) return vst3::kInvalidArgument;
    XResizeWindow(display_, window_, static_cast<unsigned>(r->right - r->left),
                  static_cast<unsigned>(r->bottom - r->top));
    XFlush(display_);
    return view->onSize(r);
  }
  vst3::tresult registerEventHandler(vst3::IEventHandler* h, vst3::FileDescriptor fd) noexcept override {
    return loop_.add_fd(h, fd);
  }
  vst3::tresult unregisterEventHandler(vst3::IEventHandler* h) noexcept override { return loop_.remove_fd(h); }
  vst3::tresult registerTimer(vst3::ITimerHandler* h, vst3::TimerInterval ms) noexcept override {
    return loop_.add_timer(h, ms);
  }
  vst3::tresult unregisterTimer(vst3::ITimerHandler* h) noexcept override { return loop_.remove_timer(h); }

 private:
  Display* display_;
  Window window_;
  RunLoop& loop_;
};

// The VST3 virtual key code of an X key, 0 for keys the view is not told about.
int vst_key_code(KeySym sym) {
  if (sym >= XK_F1 && sym <= XK_F12) return 40 + static_cast<int>(sym - XK_F1);
  switch (sym) {
    case XK_BackSpace: return 1;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 2;
    case XK_Return: return 4;
    case XK_Escape: return 6;
    case XK_space: return 7;
    case XK_End: return 9;
    case XK_Home: return 10;
    case XK_Left: return 11;
    case XK_Up: return 12;
    case XK_Right: return 13;
    case XK_Down: return 14;
    case XK_Prior: return 15;
    case XK_Next: return 16;
    case XK_KP_Enter: return 19;
    case XK_Insert: return 21;
    case XK_Delete: return 22;
    case XK_Shift_L:
    case XK_Shift_R: return 54;
    case XK_Control_L:
    case XK_Control_R: return 55;
    case XK_Alt_L:
    case XK_Alt_R: return 56;
    default: return 0;
  }
}

// The scale a run asks for (ZUZI_TEST_HOST_SCALE, 0.5 to 4), or 0 for none.
float wanted_scale() {
  const char* text = std::getenv("ZUZI_TEST_HOST_SCALE");
  if (text == nullptr || *text == '\0') return 0.0f;
  char* end = nullptr;
  const float scale = std::strtof(text, &end);
  return *end == '\0' && scale >= 0.5f && scale <= 4.0f ? scale : 0.0f;
}

// Sizes the top-level window to the view's rectangle.
void fit(Display* display, Window window, vst3::IPlugView* view) {
  vst3::ViewRect r{};
  if (view->getSize(&r) != vst3::kResultOk || r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
  XResizeWindow(display, window, static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top));
  XSync(display, False);
}

// One open editor: a view from the controller, framed, attached and scaled as asked.
struct OpenView {
  vst3::IPlugView* view = nullptr;
  bool attached = false;
};

OpenView open_view(vst3::IEditController* controller, Display* display, Window window, Frame& frame, float scale) {
  OpenView v;
  v.view = controller->createView("editor");
  if (!v.view) {
    std::printf("editor: createView answered no view\n");
    return v;
  }
  vst3::ViewRect r{};
  const vst3::tresult sized = v.view->getSize(&r);
  std::printf("editor: X11EmbedWindowID supported %d, HWND supported %d, getSize %d -> %dx%d\n",
              v.view->isPlatformTypeSupported("X11EmbedWindowID") == vst3::kResultOk,
              v.view->isPlatformTypeSupported("HWND") == vst3::kResultOk, static_cast<int>(sized), r.right - r.left,
              r.bottom - r.top);
  if (sized == vst3::kResultOk) fit(display, window, v.view);
  v.view->setFrame(&frame);
  const vst3::tresult a =
      v.view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)), "X11EmbedWindowID");
  v.attached = a == vst3::kResultOk;
  std::printf("editor: attached answered %d\n", static_cast<int>(a));
  if (v.attached && scale > 0.0f) {
    void* obj = nullptr;
    if (v.view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &obj) == vst3::kResultOk && obj) {
      auto* scaling = static_cast<vst3::IPlugViewContentScaleSupport*>(obj);
      std::printf("editor: setContentScaleFactor(%.2f) answered %d\n", static_cast<double>(scale),
                  static_cast<int>(scaling->setContentScaleFactor(scale)));
      scaling->release();
      fit(display, window, v.view);
    }
  }
  return v;
}

void close_view(OpenView& v) {
  if (!v.view) return;
  if (v.attached) std::printf("editor: removed answered %d\n", static_cast<int>(v.view->removed()));
  v.view->setFrame(nullptr);
  v.view->release();
  v = {};
}

// Where the window goes: beside or below the test hosts already on the screen, so none covers
// another (two columns, room for an editor at scale 1.5 on a 1024x768 screen).
XPoint free_place(Display* display, const char* title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  int taken = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned k = 0; k < count; ++k) {
      char* name = nullptr;
      if (XFetchName(display, children[k], &name) && name) {
        if (std::strcmp(name, title) == 0) ++taken;
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return {static_cast<short>(40 + (taken % 2) * 420), static_cast<short>((taken / 2 % 2) * 380)};
}

}  // namespace

bool run_editor_window(vst3::IEditController* controller, std::atomic<bool>& stop) {
  static const char TITLE[] = "Vantri Zuzi test host";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("editor: cannot open the X display (DISPLAY %s)\n", std::getenv("DISPLAY") ? "set" : "unset");
    return false;
  }
  // The host's own GL: a legacy context on its top-level window.
  static const int attributes[] =
      {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  XVisualInfo* visual = configs && count > 0 ? glXGetVisualFromFBConfig(display, configs[0]) : nullptr;
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes set{};
  set.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
  set.border_pixel = 0;
  unsigned long mask = CWEventMask | CWBorderPixel;
  if (visual) {
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    mask |= CWColormap;
  }
  const XPoint place = free_place(display, TITLE);
  const Window window =
      XCreateWindow(display, root, place.x, place.y, 480, 320, 0, visual ? visual->depth : CopyFromParent, InputOutput,
                    visual ? visual->visual : CopyFromParent, mask, &set);
  XStoreName(display, window, TITLE);
  Atom close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &close_atom, 1);
  XMapWindow(display, window);
  XSync(display, False);
  GLXContext host_gl =
      configs && count > 0 ? glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True) : nullptr;
  if (configs) XFree(configs);
  if (visual) XFree(visual);
  if (host_gl) glXMakeCurrent(display, window, host_gl);
  std::printf("editor: host GL context %s\n", host_gl && glXGetCurrentContext() == host_gl ? "current" : "missing");

  std::signal(SIGUSR1, on_reopen);
  RunLoop loop;
  Frame frame(display, window, loop);
  const float scale = wanted_scale();
  OpenView open = open_view(controller, display, window, frame, scale);
  std::fflush(stdout);

  long callbacks = 0, lost = 0;
  auto check_gl = [&] {
    ++callbacks;
    if (host_gl && (glXGetCurrentContext() != host_gl || glXGetCurrentDrawable() != window)) {
      ++lost;
      glXMakeCurrent(display, window, host_gl);
    }
  };
  std::vector<pollfd> own{{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (!stop.load()) {
    loop.run_once(own, std::chrono::milliseconds(10), check_gl);
    if (own[1].revents != 0) {
      char bytes[256];
      if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) stop.store(true);
    }
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close_atom) stop.store(true);
      if (e.type == KeyPress && XLookupKeysym(&e.xkey, 0) == XK_F4 && (e.xkey.state & Mod1Mask) != 0) {
        stop.store(true);
        continue;
      }
      if ((e.type == KeyPress || e.type == KeyRelease) && open.view) {
        const int code = vst_key_code(XLookupKeysym(&e.xkey, 0));
        if (code != 0) {
          if (e.type == KeyPress) open.view->onKeyDown(0, static_cast<vst3::int16>(code), 0);
          else open.view->onKeyUp(0, static_cast<vst3::int16>(code), 0);
        }
      }
    }
    if (g_reopen) {
      g_reopen = 0;
      close_view(open);
      std::printf("editor: closed, %zu run-loop registrations left\n", loop.registered());
      open = open_view(controller, display, window, frame, scale);
    }
  }

  close_view(open);
  std::printf("editor: host GL context lost in %ld of %ld callbacks\n", lost, callbacks);
  std::printf("editor: %zu run-loop registrations left\n", loop.registered());
  if (host_gl) {
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, host_gl);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return true;
}

}  // namespace host
