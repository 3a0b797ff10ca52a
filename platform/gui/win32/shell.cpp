// The Win32 window shell: a WS_CHILD window with a WGL OpenGL 3.2 core context and Dear ImGui's
// Win32 and OpenGL3 backends, its frames run by FrameLoop from the message loop (timer and
// paint). Every frame and every message runs with this window's own GL and toolkit contexts
// current and gives the host back what it had current.
#include <windows.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "virtual_keys.h"
#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_win32.h"
#include "imgui.h"
#include "platform/gui/frame_loop.h"
#include "platform/gui/gl_draw.h"
#include "platform/gui/shell.h"
#include "platform/sys/thread_role.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace gui::shell {

namespace {

using framework::OpenError;

constexpr UINT_PTR FRAME_TIMER = 1;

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
    std::swprintf(name_, sizeof name_ / sizeof name_[0], L"ImGuiEditorShell%p", static_cast<void*>(module_));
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

bool is_mouse_press(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK: return true;
    default: return false;
  }
}

bool is_mouse_release(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_XBUTTONUP;
}

int mouse_button(UINT msg, WPARAM wparam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP: return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP: return 2;
    default: return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
  }
}

bool is_input(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         msg == WM_MOUSELEAVE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_SETCURSOR;
}

float window_display_scale(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; looked up so that older systems still load us.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi == nullptr || window == nullptr) return 0.0f;
  const UINT dpi = get_dpi(window);
  return dpi == 0 ? 0.0f : static_cast<float>(dpi) / 96.0f;
}

class Win32EditorWindow final : public framework::EditorWindow, private FrameLoop::Shell {
 public:
  explicit Win32EditorWindow(WindowRequest request) : request_(std::move(request)) {}

  // WM_DESTROY ends the GL context and the toolkit, WM_NCDESTROY lets go of the handle.
  ~Win32EditorWindow() override {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }

  bool create(HWND parent, int width, int height, float scale, OpenError& error) {
    const WindowClass& wc = window_class();
    if (wc.atom() == 0) {
      error = {OpenError::Stage::Create, win32_cause("RegisterClassExW")};
      return false;
    }
    CreateWindowExW(0, wc.name(), L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width, height, parent,
                    nullptr, wc.module(), this);
    if (hwnd_ == nullptr) {  // e.g. a parent that is no window
      error = {OpenError::Stage::Create, win32_cause("CreateWindowExW")};
      return false;
    }
    std::string cause;
    if (!start_gl(cause) || !start_toolkit(scale, cause)) {
      error = {OpenError::Stage::Create, cause};
      return false;
    }
    if (!SetWindowPos(hwnd_, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE)) {
      error = {OpenError::Stage::Show, win32_cause("SetWindowPos")};
      return false;
    }
    loop_->wake();  // the first frame shows the current state at once
    return true;
  }

  bool alive() const override { return hwnd_ != nullptr; }

  bool resize(int width, int height, std::string& cause) override {
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE)) {
      cause = win32_cause("SetWindowPos");
      return false;
    }
    if (loop_) loop_->wake();
    return true;
  }

  bool set_scale(float scale, int width, int height, std::string& cause) override {
    if (!resize(width, height, cause)) return false;
    if (loop_) loop_->set_scale(scale);
    return true;
  }

  void key(int vst_key_code, bool down) override {
    const int virtual_key = win32_virtual_key(vst_key_code);
    if (virtual_key == 0) return;
    PostMessageW(hwnd_, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtual_key), down ? 1 : 0xC0000001);
  }

  int width() const override { return client().right; }
  int height() const override { return client().bottom; }
  float display_scale() const override { return window_display_scale(hwnd_); }

  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
      case WM_TIMER:
        if (wparam == FRAME_TIMER) frame();
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd_, &ps);
        EndPaint(hwnd_, &ps);
        if (loop_) loop_->redraw(1);  // the system lost some of the image
        frame();
        return 0;
      }
      case WM_ERASEBKGND: return 1;  // GL covers every pixel
      case WM_SIZE:
        if (loop_) loop_->redraw(FrameLoop::RESIZED_FRAMES);
        return 0;
      case WM_DESTROY: stop(); return 0;
      case WM_NCDESTROY: {
        // The native window is gone, by our hand or with the host's: this object stays, inert,
        // until the framework lets it go.
        HWND hwnd = hwnd_;
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wparam, lparam);
      }
      default: break;
    }
    if (loop_ && is_input(msg)) {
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
    auto create_attribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attribs[] =
        {WGL_CONTEXT_MAJOR_VERSION_ARB,    3, WGL_CONTEXT_MINOR_VERSION_ARB, 2, WGL_CONTEXT_PROFILE_MASK_ARB,
         WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    rc_ = create_attribs ? create_attribs(dc_, nullptr, attribs) : nullptr;
    if (rc_ == nullptr)
      cause = create_attribs ? win32_cause("wglCreateContextAttribsARB") : "no wglCreateContextAttribsARB";
    wglMakeCurrent(host_dc, host_rc);
    wglDeleteContext(legacy);
    return rc_ != nullptr;
  }

  bool start_toolkit(float scale, std::string& cause) {
    loop_ = std::make_unique<FrameLoop>(static_cast<FrameLoop::Shell&>(*this), scale, request_.fonts, request_.frames,
                                        request_.update, std::chrono::milliseconds(USER_TIMER_MINIMUM));
    bool started = false;
    {
      FrameLoop::Current scope(*loop_);
      if (!ImGui_ImplWin32_Init(hwnd_)) {
        cause = "the toolkit's Win32 backend failed to start";
      } else {
        // The backend has mapped the keys now: the keys the host passes on can reach the button.
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        started = gl_start();
        if (!started) {
          cause = "the toolkit's OpenGL 3 backend failed to start";
          ImGui_ImplWin32_Shutdown();
        }
      }
    }
    if (!started) loop_.reset();
    return started;
  }

  void stop() {
    KillTimer(hwnd_, FRAME_TIMER);
    if (loop_) {
      {
        FrameLoop::Current scope(*loop_);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplWin32_Shutdown();
      }
      loop_.reset();
    }
    if (rc_ != nullptr) {
      if (wglGetCurrentContext() == rc_) wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(rc_);
      rc_ = nullptr;
    }
    if (dc_ != nullptr) ReleaseDC(hwnd_, dc_);
    dc_ = nullptr;
  }

  // True when the toolkit took the message.
  bool input(UINT msg, WPARAM wparam, LPARAM lparam) {
    loop_->input();
    FrameLoop::Ui scope(*loop_);
    if (is_mouse_press(msg)) loop_->press(mouse_button(msg, wparam));
    if (is_mouse_release(msg)) {
      const int button = mouse_button(msg, wparam);
      if (!loop_->release(button)) {
        held_[button] = {msg, wparam, lparam};
        return true;
      }
    }
    const LRESULT taken = ImGui_ImplWin32_WndProcHandler(hwnd_, msg, wparam, lparam);
    if (msg == WM_SETCURSOR) return taken != 0;
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;  // keys still reach the default handling
  }

  void frame() {
    ZUZI_EXPECT_THREAD(Gui);
    if (loop_) loop_->frame();
  }

  // FrameLoop::Shell: this window's part of a frame.
  void make_current() override {
    host_dc_ = wglGetCurrentDC();
    host_rc_ = wglGetCurrentContext();
    if (rc_ != nullptr) wglMakeCurrent(dc_, rc_);
  }
  void restore_current() override { wglMakeCurrent(host_dc_, host_rc_); }

  void new_frame(bool pointer_held) override {
    // The backend asks where the pointer is each frame: a held release keeps it where it was.
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 kept = io.MousePos;
    ImGui_ImplWin32_NewFrame();
    if (pointer_held) io.MousePos = kept;
  }

  void upload_fonts() override { gl_upload_fonts(); }

  void present(ImDrawData* data) override {
    const RECT r = client();
    gl_draw(data, r.right, r.bottom);
    SwapBuffers(dc_);
  }

  void release_button(int button) override {
    ImGui_ImplWin32_WndProcHandler(hwnd_, held_[button].msg, held_[button].wparam, held_[button].lparam);
  }

  void timer(const FrameSchedule::Timer& timer) override {
    if (timer.action == FrameSchedule::Timer::Action::Stop) KillTimer(hwnd_, FRAME_TIMER);
    if (timer.action == FrameSchedule::Timer::Action::Set)
      SetTimer(hwnd_, FRAME_TIMER, static_cast<UINT>(timer.delay.count()), nullptr);
  }

  struct HeldRelease {
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
  };

  WindowRequest request_;
  HDC dc_ = nullptr;
  HGLRC rc_ = nullptr;
  HDC host_dc_ = nullptr;
  HGLRC host_rc_ = nullptr;
  std::unique_ptr<FrameLoop> loop_;
  HeldRelease held_[ClickLatch::BUTTONS];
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

bool supports(std::string_view platform_type) { return platform_type == "HWND"; }

float display_scale(void* native_window) { return window_display_scale(static_cast<HWND>(native_window)); }

std::unique_ptr<framework::EditorWindow> open(WindowRequest request, OpenError& error) {
  HWND parent = static_cast<HWND>(request.parent);
  const int width = request.width, height = request.height;
  const float scale = request.scale;
  auto window = std::make_unique<Win32EditorWindow>(std::move(request));
  if (!window->create(parent, width, height, scale, error)) return nullptr;
  return window;
}

}  // namespace gui::shell
