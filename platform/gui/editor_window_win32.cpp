// The Win32 window shell: a WS_CHILD window with a WGL OpenGL 3.2 core context and Dear ImGui's
// Win32 and OpenGL3 backends. Every frame and every message runs with this window's own GL and
// toolkit contexts current and gives the host back what it had current. Frames run only from
// the message loop (timer and paint), never from inside a host call into the view.
#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "click_latch.h"
#include "editor_window.h"
#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_win32.h"
#include "imgui.h"
#include "toolkit.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace framework {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr UINT_PTR FRAME_TIMER = 1;
// While the user interacts, the toolkit's hover and press feedback needs frames at a steady pace.
constexpr auto INPUT_CADENCE = 16ms;
constexpr auto INPUT_LINGER = 300ms;
// Timers fire up to one tick late; arm early enough that a requested frame is never late.
constexpr auto TIMER_SLACK = 12ms;

// From wglext.h.
constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

std::string win32_cause(const char* what) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (error %lu)", what, static_cast<unsigned long>(GetLastError()));
  return text;
}

HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Registered on first use, once per module (the name carries the module's address, so two
// copies of the module never share a class), and unregistered when the module unloads.
class WindowClass {
 public:
  WindowClass() : module_(this_module()) {
    std::swprintf(name_, sizeof name_ / sizeof name_[0], L"VantriZuziEditor%p", static_cast<void*>(module_));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module_;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name_;
    atom_ = RegisterClassExW(&wc);
  }
  ~WindowClass() {
    if (atom_ != 0) UnregisterClassW(name_, module_);
  }
  ATOM atom() const { return atom_; }
  const wchar_t* name() const { return name_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
  wchar_t name_[64] = {};
  ATOM atom_ = 0;
};

const WindowClass& window_class() {
  static const WindowClass registered;
  return registered;
}

// Makes a window's GL and toolkit contexts current and puts back the host's on the way out.
class CurrentScope {
 public:
  CurrentScope(HDC dc, HGLRC rc, ImGuiContext* ui)
      : host_dc_(wglGetCurrentDC()), host_rc_(wglGetCurrentContext()), host_ui_(ImGui::GetCurrentContext()) {
    if (rc != nullptr) wglMakeCurrent(dc, rc);
    ImGui::SetCurrentContext(ui);
  }
  ~CurrentScope() {
    ImGui::SetCurrentContext(host_ui_);
    wglMakeCurrent(host_dc_, host_rc_);
  }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  HDC host_dc_;
  HGLRC host_rc_;
  ImGuiContext* host_ui_;
};

bool is_mouse_press(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

bool is_mouse_release(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_XBUTTONUP;
}

int mouse_button(UINT msg, WPARAM wparam) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP: return 0;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_RBUTTONUP: return 1;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_MBUTTONUP: return 2;
    default: return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
  }
}

// A digest of what a frame would put on screen, so that an unchanged frame is not drawn again:
// the timer runs a frame every repaint interval, but presenting an identical image costs the
// software rasteriser far more than building it.
std::uint64_t digest(const ImDrawData* data) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
  };
  mix(&data->DisplaySize, sizeof data->DisplaySize);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
      mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
    }
  }
  return h;
}

bool is_input(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         msg == WM_MOUSELEAVE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_SETCURSOR;
}

class Win32EditorWindow final : public EditorWindow {
 public:
  explicit Win32EditorWindow(std::weak_ptr<EditorSlot> slot) : slot_(std::move(slot)) {}

  bool create(HWND parent, int width, int height, float scale, OpenError& error) {
    const WindowClass& wc = window_class();
    if (wc.atom() == 0) {
      error = {Stage::Create, win32_cause("RegisterClassExW")};
      return false;
    }
    HWND hwnd = CreateWindowExW(0, wc.name(), L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width,
                                height, parent, nullptr, wc.module(), this);
    if (hwnd == nullptr) {  // e.g. a parent that is no window
      error = {Stage::Create, win32_cause("CreateWindowExW")};
      hwnd_ = nullptr;
      return false;
    }
    owned_by_window_ = true;
    std::string cause;
    if (!start_gl(cause) || !start_toolkit(scale, cause)) {
      error = {Stage::Create, cause};
      return false;
    }
    if (!SetWindowPos(hwnd_, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE)) {
      error = {Stage::Show, win32_cause("SetWindowPos")};
      return false;
    }
    arm(Clock::now());  // the first frame shows the current state at once
    return true;
  }

  // For a window that could not be completed: its native window takes this object with it.
  void abandon() {
    if (owned_by_window_) DestroyWindow(hwnd_);
    else delete this;
  }

  void close() override { DestroyWindow(hwnd_); }

  bool resize(int width, int height, std::string& cause) override {
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE)) {
      cause = win32_cause("SetWindowPos");
      return false;
    }
    arm(Clock::now());
    return true;
  }

  bool set_scale(float scale, int width, int height, std::string& cause) override {
    if (!resize(width, height, cause)) return false;
    toolkit_->set_scale(scale);
    return true;
  }

  void key(int virtual_key, bool down) override {
    PostMessageW(hwnd_, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtual_key), down ? 1 : 0xC0000001);
  }

  int width() const override { return client().right; }
  int height() const override { return client().bottom; }
  float display_scale() const override { return EditorWindow::display_scale(hwnd_); }

  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
      case WM_TIMER:
        if (wparam == FRAME_TIMER) frame();
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd_, &ps);
        EndPaint(hwnd_, &ps);
        must_present_ = true;  // the system lost some of the image
        frame();
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // GL covers every pixel
      case WM_SIZE:
        must_present_ = true;
        arm(Clock::now());
        return 0;
      case WM_DESTROY:
        stop();
        return 0;
      case WM_NCDESTROY: {
        HWND hwnd = hwnd_;
        forget();  // this object is gone now
        return DefWindowProcW(hwnd, msg, wparam, lparam);
      }
      default:
        break;
    }
    if (toolkit_ && is_input(msg)) {
      if (input(msg, wparam, lparam)) return msg == WM_SETCURSOR ? TRUE : 0;
    }
    return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;

 private:
  RECT client() const {
    RECT r = {};
    GetClientRect(hwnd_, &r);
    return r;
  }

  bool start_gl(std::string& cause) {
    dc_ = GetDC(hwnd_);
    if (dc_ == nullptr) {
      cause = win32_cause("GetDC");
      return false;
    }
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cRedBits = pfd.cGreenBits = pfd.cBlueBits = pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) {
      cause = win32_cause("SetPixelFormat");
      return false;
    }
    HDC host_dc = wglGetCurrentDC();
    HGLRC host_rc = wglGetCurrentContext();
    // A legacy context only to reach wglCreateContextAttribsARB.
    HGLRC legacy = wglCreateContext(dc_);
    if (legacy == nullptr || !wglMakeCurrent(dc_, legacy)) {
      cause = win32_cause("wglCreateContext");
      if (legacy != nullptr) wglDeleteContext(legacy);
      wglMakeCurrent(host_dc, host_rc);
      return false;
    }
    auto create_attribs =
        reinterpret_cast<CreateContextAttribsFn>(reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 2,
                           WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    rc_ = create_attribs ? create_attribs(dc_, nullptr, attribs) : nullptr;
    if (rc_ == nullptr) cause = create_attribs ? win32_cause("wglCreateContextAttribsARB") : "no wglCreateContextAttribsARB";
    wglMakeCurrent(host_dc, host_rc);
    wglDeleteContext(legacy);
    return rc_ != nullptr;
  }

  bool start_toolkit(float scale, std::string& cause) {
    toolkit_ = std::make_unique<gui::Toolkit>(scale);
    CurrentScope scope(dc_, rc_, toolkit_->context());
    if (!ImGui_ImplWin32_Init(hwnd_)) {
      cause = "the toolkit's Win32 backend failed to start";
      toolkit_.reset();
      return false;
    }
    // The backend has mapped the keys now: the keys the host passes on can reach the button.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
      cause = "the toolkit's OpenGL 3 backend failed to start";
      ImGui_ImplWin32_Shutdown();
      toolkit_.reset();
      return false;
    }
    return true;
  }

  void stop() {
    KillTimer(hwnd_, FRAME_TIMER);
    if (toolkit_) {
      CurrentScope scope(dc_, rc_, toolkit_->context());
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplWin32_Shutdown();
      toolkit_.reset();
    }
    if (rc_ != nullptr) {
      if (wglGetCurrentContext() == rc_) wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(rc_);
      rc_ = nullptr;
    }
    if (dc_ != nullptr) ReleaseDC(hwnd_, dc_);
    dc_ = nullptr;
  }

  // The native window is gone: the instance no longer has an open editor, and this object ends.
  void forget() {
    // A view closing the window holds the lock and has cleared the pointer itself.
    if (auto slot = slot_.lock(); slot && !HostCall::active()) {
      std::lock_guard<std::mutex> lock(slot->mutex);
      if (slot->window == this) slot->window = nullptr;
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (owned_by_window_) delete this;
    else hwnd_ = nullptr;  // creation failed part-way: open() still owns this object
  }

  // True when the toolkit took the message.
  bool input(UINT msg, WPARAM wparam, LPARAM lparam) {
    last_input_ = Clock::now();
    arm(last_input_);
    CurrentScope scope(dc_, rc_, toolkit_->context());
    if (is_mouse_press(msg)) latch_.press(mouse_button(msg, wparam));
    if (is_mouse_release(msg)) {
      const int button = mouse_button(msg, wparam);
      if (!latch_.release(button)) {
        held_[button] = {msg, wparam, lparam};
        return true;
      }
    }
    const LRESULT taken = ImGui_ImplWin32_WndProcHandler(hwnd_, msg, wparam, lparam);
    if (msg == WM_SETCURSOR) return taken != 0;
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;  // keys still reach the default handling
  }

  void frame() {
    if (!toolkit_) return;
    if (HostCall::active()) {  // a host call into the view is under way on this thread
      arm(Clock::now() + INPUT_CADENCE);
      return;
    }
    const std::shared_ptr<EditorSlot> slot = slot_.lock();
    std::unique_lock<std::mutex> lock;
    if (slot) lock = std::unique_lock<std::mutex>(slot->mutex);
    due_ = Clock::time_point::max();
    CurrentScope scope(dc_, rc_, toolkit_->context());
    if (toolkit_->prepare()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      must_present_ = true;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    toolkit_->begin_frame();
    if (slot && slot->app) slot->app->update();
    toolkit_->end_frame();

    const std::uint64_t image = digest(ImGui::GetDrawData());
    if (must_present_ || image != presented_) {
      const RECT r = client();
      glViewport(0, 0, r.right, r.bottom);
      const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
      glClearColor(bg.x, bg.y, bg.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      SwapBuffers(dc_);
      presented_ = image;
      must_present_ = false;
    }

    const unsigned released = latch_.frame_done();
    for (int button = 0; button < gui::ClickLatch::BUTTONS; ++button) {
      if ((released & (1u << button)) != 0)
        ImGui_ImplWin32_WndProcHandler(hwnd_, held_[button].msg, held_[button].wparam, held_[button].lparam);
    }

    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (const auto wait = toolkit_->frame_request()) next = now + *wait;
    if (released != 0 || ImGui::IsAnyMouseDown() || now - last_input_ < INPUT_LINGER)
      next = std::min(next, now + (released != 0 ? 0ms : INPUT_CADENCE));
    arm(next);
  }

  // Makes sure a frame runs no later than `when`.
  void arm(Clock::time_point when) {
    if (when >= due_ && due_ != Clock::time_point::max()) return;
    due_ = when;
    if (when == Clock::time_point::max()) {
      KillTimer(hwnd_, FRAME_TIMER);
      return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()) - TIMER_SLACK;
    const UINT ms = static_cast<UINT>(std::clamp<long long>(wait.count(), USER_TIMER_MINIMUM, 60000));
    SetTimer(hwnd_, FRAME_TIMER, ms, nullptr);
  }

  struct HeldRelease {
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
  };

  std::weak_ptr<EditorSlot> slot_;
  bool owned_by_window_ = false;  // from a successful CreateWindowExW on
  HDC dc_ = nullptr;
  HGLRC rc_ = nullptr;
  std::unique_ptr<gui::Toolkit> toolkit_;
  gui::ClickLatch latch_;
  HeldRelease held_[gui::ClickLatch::BUTTONS];
  std::uint64_t presented_ = 0;  // digest of the image on screen
  bool must_present_ = true;
  Clock::time_point due_ = Clock::time_point::max();
  Clock::time_point last_input_ = {};
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* window = static_cast<Win32EditorWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return window ? window->handle(msg, wparam, lparam) : DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

EditorWindow* EditorWindow::open(void* parent, int width, int height, float scale, std::weak_ptr<EditorSlot> slot,
                                 OpenError& error) {
  auto* window = new Win32EditorWindow(std::move(slot));
  if (!window->create(static_cast<HWND>(parent), width, height, scale, error)) {
    window->abandon();
    return nullptr;
  }
  return window;
}

float EditorWindow::display_scale(void* native_window) {
  // GetDpiForWindow exists from Windows 10 1607 on; looked up so that older systems still load us.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi == nullptr || native_window == nullptr) return 0.0f;
  const UINT dpi = get_dpi(static_cast<HWND>(native_window));
  return dpi == 0 ? 0.0f : static_cast<float>(dpi) / 96.0f;
}

}  // namespace framework
