// The X11 window shell: a child window of the host's X11 window on a connection of our own,
// speaking XEmbed, with a GLX OpenGL 3.2 core context, Dear ImGui's OpenGL3 backend and a small
// X11 input layer (input.h). Linux has no process-wide event loop, so everything runs in the
// host's run loop (IRunLoop): a timer (host_timer.h) wakes for the frames FrameLoop schedules
// and a handler drains the connection's descriptor. Every frame and every event runs with this
// window's own toolkit context current, and GL's only while it presents; the host gets back what
// it had current. X errors are caught by our own handler, installed only around our calls: a
// frame that shows nothing new makes none, so it costs the server no round trip.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host_timer.h"
#include "input.h"
#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "platform/framework/com_object.h"
#include "platform/gui/frame_loop.h"
#include "platform/gui/gl_draw.h"
#include "platform/gui/shell.h"
#include "platform/sys/thread_role.h"
#include "platform/vst3/run_loop.h"

namespace gui::shell {

namespace {

using Clock = FrameSchedule::Clock;
using framework::OpenError;

// The shortest period the window asks of the host's timer: the pace of frames while the user
// interacts, and how long input may wait for its frame.
constexpr vst3::TimerInterval SHORTEST_MS = 16;

// GLX_ARB_create_context(_profile), for a glx.h without them.
#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x0001
#endif
using CreateContextAttribsFn = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// XEmbed: version 0, mapped.
constexpr long XEMBED_MAPPED = 1;

// Catches the X errors of our own connection while one is alive; errors of any other
// connection go to the handler that was installed before. Not process-wide for longer than
// the calls it guards, and the previous handler is always put back.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    outer_ = current_;
    current_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    current_ = outer_;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server's answers so far; the first error code seen, or 0.
  int sync() {
    XSync(display_, False);
    return error_;
  }

 private:
  static int handle(Display* display, XErrorEvent* event) {
    for (ErrorTrap* t = current_; t != nullptr; t = t->outer_) {
      if (t->display_ == display) {
        if (t->error_ == 0) t->error_ = event->error_code;
        return 0;
      }
    }
    // Not ours: whoever was there before decides. Xlib's default handler would end the process
    // for the host's own errors too, as it would without us.
    return current_ && current_->previous_ ? current_->previous_(display, event) : 0;
  }

  static thread_local ErrorTrap* current_;
  Display* display_;
  ErrorTrap* outer_ = nullptr;
  XErrorHandler previous_ = nullptr;
  int error_ = 0;
};

thread_local ErrorTrap* ErrorTrap::current_ = nullptr;

std::string x_cause(const char* what, Display* display, int code) {
  char name[80] = "";
  if (code != 0) XGetErrorText(display, code, name, sizeof name);
  return std::string(what) + " failed" + (code != 0 ? std::string(" (") + name + ")" : std::string());
}

class X11EditorWindow;

// What the host's run loop holds: it may keep its references a little longer than the window
// lives, so it reaches the window only through a pointer the window clears when it goes.
class LoopHandler final : public framework::ComObject<vst3::IEventHandler, vst3::ITimerHandler> {
 public:
  explicit LoopHandler(X11EditorWindow* owner) : owner_(owner) {}
  void onFDIsSet(vst3::FileDescriptor fd) noexcept override;
  void onTimer() noexcept override;
  void detach() { owner_ = nullptr; }

 private:
  X11EditorWindow* owner_;
};

vst3::IRunLoop* query_run_loop(vst3::FUnknown* object) {
  if (object == nullptr) return nullptr;
  void* found = nullptr;
  if (object->queryInterface(vst3::IRunLoop::iid.bytes, &found) != vst3::kResultOk || found == nullptr) return nullptr;
  return static_cast<vst3::IRunLoop*>(found);
}

class X11EditorWindow final : public framework::EditorWindow, private FrameLoop::Shell {
 public:
  explicit X11EditorWindow(WindowRequest request) : request_(std::move(request)) {}

  ~X11EditorWindow() override { stop(); }

  bool create(const WindowRequest& r, OpenError& error) {
    run_loop_ = query_run_loop(r.host.frame);
    if (run_loop_ == nullptr) run_loop_ = query_run_loop(r.host.host);
    if (run_loop_ == nullptr) {
      error = {OpenError::Stage::Create, "the host offers no run loop (IRunLoop)"};
      return false;
    }
    const char* name = std::getenv("DISPLAY");
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
      error = {OpenError::Stage::Create,
               std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)")};
      return false;
    }
    width_ = r.width;
    height_ = r.height;
    std::string cause;
    if (!start_window(reinterpret_cast<std::uintptr_t>(r.parent), cause) || !start_gl(cause) ||
        !start_toolkit(r.scale, cause)) {
      error = {OpenError::Stage::Create, cause};
      return false;
    }
    {
      ErrorTrap trap(display_);
      XMapWindow(display_, window_);
      if (const int code = trap.sync(); code != 0) {
        error = {OpenError::Stage::Show, x_cause("XMapWindow", display_, code)};
        return false;
      }
    }
    for (LoopHandler*& handler : handlers_) handler = new LoopHandler(this);
    // Some hosts run their timers only while a descriptor is registered: both, always.
    if (run_loop_->registerEventHandler(handlers_[0], ConnectionNumber(display_)) != vst3::kResultOk) {
      error = {OpenError::Stage::Show, "the host's run loop refused the X connection's descriptor"};
      return false;
    }
    fd_registered_ = true;
    timer_ = std::make_unique<HostTimer>(*run_loop_, *handlers_[0], *handlers_[1]);
    loop_->wake();  // the first frame shows the current state at once
    if (timer_->period().count() == 0) {
      error = {OpenError::Stage::Show, "the host's run loop refused a timer"};
      return false;
    }
    return true;
  }

  bool alive() const override { return display_ != nullptr; }

  bool resize(int width, int height, std::string& cause) override {
    if (window_ == 0 || display_ == nullptr) {
      cause = "the window is gone";
      return false;
    }
    ErrorTrap trap(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (const int code = trap.sync(); code != 0) {
      cause = x_cause("XResizeWindow", display_, code);
      return false;
    }
    width_ = width;
    height_ = height;
    if (loop_) loop_->redraw(FrameLoop::RESIZED_FRAMES);
    return true;
  }

  bool set_scale(float scale, int width, int height, std::string& cause) override {
    if (!resize(width, height, cause)) return false;
    if (loop_) loop_->set_scale(scale);
    return true;
  }

  void key(int vst_key_code, bool down) override {
    if (!loop_) return;
    loop_->input();
    FrameLoop::Ui scope(*loop_);
    input_.key(ImGui::GetIO(), vst_key_code, down);
  }

  int width() const override { return width_; }
  int height() const override { return height_; }
  float display_scale() const override { return 0.0f; }

  // Also drains the connection, after the frame too: Xlib reads events into its queue during
  // our own calls (a sync, a swap), after which the descriptor no longer shows them, and the
  // next tick may be a repaint interval away.
  void tick() {
    ZUZI_EXPECT_THREAD(Gui);
    if (!drain() || !loop_ || !timer_ || !timer_->frame_now(loop_->due(), Clock::now())) return;
    // No trap here: a frame that presents nothing sends the server nothing, and one that does
    // sends it all while its GL context is current, inside the trap make_current() sets.
    loop_->frame();
    if (XEventsQueued(display_, QueuedAlready) > 0) drain();
  }

  // The host's run loop: the X connection is readable (or the host calls regardless).
  void events() {
    ZUZI_EXPECT_THREAD(Gui);
    drain();
  }

 private:
  // Every event that has arrived; false when the window is gone, with them or before.
  bool drain() {
    if (display_ == nullptr) return false;
    // Most ticks find nothing: no trap (and so no round trip to the server) for them.
    if (XPending(display_) == 0) return true;
    bool gone = false;
    {
      ErrorTrap trap(display_);
      // Only what has arrived: never wait for the server inside the host's loop.
      while (!gone && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        gone = handle(event);
      }
    }
    // The X window went with its parent: this object stays, inert, until the framework lets
    // it go.
    if (gone) stop();
    return !gone;
  }

  bool start_window(std::uintptr_t parent_id, std::string& cause) {
    static const int attributes[] = {GLX_X_RENDERABLE,
                                     True,
                                     GLX_DRAWABLE_TYPE,
                                     GLX_WINDOW_BIT,
                                     GLX_RENDER_TYPE,
                                     GLX_RGBA_BIT,
                                     GLX_X_VISUAL_TYPE,
                                     GLX_TRUE_COLOR,
                                     GLX_RED_SIZE,
                                     8,
                                     GLX_GREEN_SIZE,
                                     8,
                                     GLX_BLUE_SIZE,
                                     8,
                                     GLX_ALPHA_SIZE,
                                     8,
                                     GLX_DEPTH_SIZE,
                                     24,
                                     GLX_STENCIL_SIZE,
                                     8,
                                     GLX_DOUBLEBUFFER,
                                     True,
                                     None};
    int glx_major = 0, glx_minor = 0;
    if (!glXQueryVersion(display_, &glx_major, &glx_minor) || glx_major < 1 || (glx_major == 1 && glx_minor < 3)) {
      cause = "the X server offers no GLX 1.3";
      return false;
    }
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
    if (configs == nullptr || count == 0) {
      if (configs != nullptr) XFree(configs);
      cause = "no GLX frame buffer with RGBA 8/8/8/8, depth 24, stencil 8";
      return false;
    }
    config_ = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config_);
    if (visual == nullptr) {
      cause = "the GLX frame buffer has no visual";
      return false;
    }
    ErrorTrap trap(display_);
    const Window parent = static_cast<Window>(parent_id);
    XWindowAttributes parent_attributes;
    if (!XGetWindowAttributes(display_, parent, &parent_attributes) || trap.sync() != 0) {
      XFree(visual);
      cause = "the parent is not an X window";
      return false;
    }
    colormap_ = XCreateColormap(display_, parent, visual->visual, AllocNone);
    XSetWindowAttributes set = {};
    set.colormap = colormap_;
    set.border_pixel = 0;
    set.background_pixmap = None;  // GL covers every pixel
    set.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                     EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                            visual->depth, InputOutput, visual->visual,
                            CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &set);
    XFree(visual);
    const long info[2] = {0, XEMBED_MAPPED};
    const Atom xembed = XInternAtom(display_, "_XEMBED_INFO", False);
    XChangeProperty(display_, window_, xembed, xembed, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    if (const int code = trap.sync(); code != 0) {
      cause = x_cause("XCreateWindow", display_, code);
      return false;
    }
    return true;
  }

  bool start_gl(std::string& cause) {
    auto create_attribs = reinterpret_cast<CreateContextAttribsFn>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
    if (create_attribs == nullptr || extensions == nullptr ||
        std::string(extensions).find("GLX_ARB_create_context_profile") == std::string::npos) {
      cause = "no glXCreateContextAttribsARB with profiles: OpenGL 3.2 core is not available";
      return false;
    }
    const int attribs[] =
        {GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 2, GLX_CONTEXT_PROFILE_MASK_ARB,
         GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    ErrorTrap trap(display_);
    gl_ = create_attribs(display_, config_, nullptr, True, attribs);
    const int code = trap.sync();
    if (gl_ == nullptr || code != 0) {
      cause = x_cause("glXCreateContextAttribsARB for OpenGL 3.2 core", display_, code);
      if (gl_ != nullptr) glXDestroyContext(display_, gl_);
      gl_ = nullptr;
      return false;
    }
    return true;
  }

  bool start_toolkit(float scale, std::string& cause) {
    loop_ = std::make_unique<FrameLoop>(static_cast<FrameLoop::Shell&>(*this), scale, request_.fonts, request_.frames,
                                        request_.update, std::chrono::milliseconds(SHORTEST_MS));
    drawable_ = window_;
    {
      FrameLoop::Current scope(*loop_);
      if (glXGetCurrentContext() != gl_) {
        cause = "glXMakeContextCurrent failed";
      } else {
        ImGuiIO& io = ImGui::GetIO();
        io.BackendPlatformName = "x11 (own layer)";
        input_.start(io);
        // The keys the host passes on can reach the button.
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        backend_started_ = gl_start();
        if (!backend_started_) cause = "the toolkit's OpenGL 3 backend failed to start";
      }
    }
    if (!backend_started_) loop_.reset();
    clock_ = Clock::now();
    return backend_started_;
  }

  // Ends everything this window holds, in reverse order; safe on a half-made window and on one
  // whose X window the host already destroyed.
  void stop() {
    timer_.reset();
    if (fd_registered_) run_loop_->unregisterEventHandler(handlers_[0]);
    fd_registered_ = false;
    for (LoopHandler*& handler : handlers_) {
      if (handler == nullptr) continue;
      handler->detach();
      handler->release();
      handler = nullptr;
    }
    if (display_ != nullptr) {
      ErrorTrap trap(display_);
      // No drawable needed (a 3.2 context may be current without one), so this works after
      // the window went with its parent too.
      drawable_ = None;
      if (loop_) {
        {
          FrameLoop::Current scope(*loop_);
          if (backend_started_) ImGui_ImplOpenGL3_Shutdown();
          backend_started_ = false;
        }
        loop_.reset();
      }
      if (gl_ != nullptr) glXDestroyContext(display_, gl_);
      gl_ = nullptr;
      if (window_ != 0 && !window_gone_) XDestroyWindow(display_, window_);
      window_ = 0;
      if (colormap_ != 0) XFreeColormap(display_, colormap_);
      colormap_ = 0;
      trap.sync();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    if (run_loop_ != nullptr) run_loop_->release();
    run_loop_ = nullptr;
  }

  // True when the window is gone.
  bool handle(const XEvent& event) {
    if (event.xany.window != window_) return false;
    switch (event.type) {
      case DestroyNotify:
        window_gone_ = true;
        drawable_ = None;
        return true;
      case Expose:
        if (loop_) loop_->redraw(1);  // the server lost some of the image
        return false;
      case ConfigureNotify:
        // The server has the new size now, and so will GL's drawable at the next frame: the
        // frames drawn since our own resize may have gone to a buffer of the old size.
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        if (loop_) loop_->redraw(FrameLoop::RESIZED_FRAMES);
        return false;
      default: break;
    }
    if (!loop_) return false;
    loop_->input();
    FrameLoop::Ui scope(*loop_);
    ImGuiIO& io = ImGui::GetIO();
    if (loop_->pointer_held() && input_.hold_pointer(event)) return false;
    if (event.type == ButtonRelease) {
      const int button = X11Input::mouse_button(event.xbutton.button);
      if (button >= 0 && !loop_->release(button)) return false;  // delivered after the next frame
    }
    if (event.type == ButtonPress) {
      const int button = X11Input::mouse_button(event.xbutton.button);
      if (button >= 0) loop_->press(button);
    }
    input_.event(io, event);
    return false;
  }

  // FrameLoop::Shell: this window's part of a frame.
  void make_current() override {
    host_display_ = glXGetCurrentDisplay();
    host_draw_ = glXGetCurrentDrawable();
    host_read_ = glXGetCurrentReadDrawable();
    host_gl_ = glXGetCurrentContext();
    gl_trap_.emplace(display_);
    if (gl_ != nullptr) glXMakeContextCurrent(display_, drawable_, drawable_, gl_);
  }

  // Whichever connection the host's context is on.
  void restore_current() override {
    if (host_gl_ != nullptr && host_display_ != nullptr)
      glXMakeContextCurrent(host_display_, host_draw_, host_read_, host_gl_);
    else glXMakeContextCurrent(display_, None, None, nullptr);
    gl_trap_.reset();  // waits for the server's answers to all the frame sent
  }

  void new_frame(bool pointer_held) override {
    ImGuiIO& io = ImGui::GetIO();
    // From the events, not asked of the server: an idle frame makes no round trip.
    if (!pointer_held) input_.pointer_free(io);
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    const Clock::time_point now = Clock::now();
    const float delta = std::chrono::duration<float>(now - clock_).count();
    io.DeltaTime = delta > 0.0f ? delta : 1.0f / 1000.0f;
    clock_ = now;
  }

  void upload_fonts() override { gl_upload_fonts(); }

  void present(ImDrawData* data) override {
    gl_draw(data, width_, height_);
    glXSwapBuffers(display_, window_);
  }

  void release_button(int button) override { ImGui::GetIO().MouseDown[button] = false; }
  bool input_after_frame() override { return input_.frame_done(ImGui::GetIO()); }
  // A host that refuses a new period keeps the old one running, or none until the next input.
  void timer(const FrameSchedule::Timer& timer) override {
    if (timer_) timer_->apply(timer);
  }

  WindowRequest request_;
  vst3::IRunLoop* run_loop_ = nullptr;
  LoopHandler* handlers_[2] = {};  // the descriptor's and the timer's, and the timer's next
  bool fd_registered_ = false;
  std::unique_ptr<HostTimer> timer_;
  Display* display_ = nullptr;
  GLXFBConfig config_ = nullptr;
  Colormap colormap_ = 0;
  Window window_ = 0;
  bool window_gone_ = false;
  GLXDrawable drawable_ = None;  // what frames draw into: the window while it is there
  GLXContext gl_ = nullptr;
  Display* host_display_ = nullptr;
  GLXDrawable host_draw_ = None, host_read_ = None;
  GLXContext host_gl_ = nullptr;
  std::optional<ErrorTrap> gl_trap_;  // while the GL context is current
  std::unique_ptr<FrameLoop> loop_;
  bool backend_started_ = false;
  X11Input input_;
  int width_ = 0, height_ = 0;
  Clock::time_point clock_ = {};
};

void LoopHandler::onFDIsSet(vst3::FileDescriptor) noexcept {
  if (owner_ != nullptr) owner_->events();
}

void LoopHandler::onTimer() noexcept {
  if (owner_ != nullptr) owner_->tick();
}

}  // namespace

bool supports(std::string_view platform_type) { return platform_type == "X11EmbedWindowID"; }

float display_scale(void*) { return 0.0f; }

std::unique_ptr<framework::EditorWindow> open(WindowRequest request, OpenError& error) {
  auto window = std::make_unique<X11EditorWindow>(request);
  if (!window->create(request, error)) return nullptr;
  return window;
}

}  // namespace gui::shell
