// The editor window on Windows: a plain top-level window that the view attaches to as a child.
#include <windows.h>

#include <cstdio>

#include "editor_host.h"
#include "host_objects.h"

namespace host {

namespace {

std::atomic<bool>* g_stop = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (g_stop) g_stop->store(true);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Sizes the window's client area to the view's rectangle.
void fit_client(HWND hwnd, const vst3::ViewRect& r) {
  RECT rc{0, 0, r.right - r.left, r.bottom - r.top};
  AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

// The host frame: a view's resize request resizes the window, then tells the view.
class Frame final : public StackObject<vst3::IPlugFrame> {
 public:
  explicit Frame(HWND hwnd) : hwnd_(hwnd) {}
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* r) noexcept override {
    if (!view || !r) return vst3::kInvalidArgument;
    fit_client(hwnd_, *r);
    return view->onSize(r);
  }

 private:
  HWND hwnd_;
};

}  // namespace

bool run_editor_window(vst3::IEditController* controller, std::atomic<bool>& stop) {
  g_stop = &stop;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"ZuziTestHost";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Vantri Zuzi test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 480, 320, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    std::printf("editor: CreateWindowEx failed with error %lu\n", GetLastError());
    return true;
  }
  ShowWindow(hwnd, SW_SHOW);

  Frame frame(hwnd);
  vst3::IPlugView* view = controller->createView("editor");
  bool attached = false;
  if (!view) {
    std::printf("editor: createView answered no view\n");
  } else {
    vst3::ViewRect r{};
    const vst3::tresult sized = view->getSize(&r);
    std::printf("editor: HWND supported %d, getSize %d -> %dx%d\n", view->isPlatformTypeSupported("HWND") == 0,
                static_cast<int>(sized), r.right - r.left, r.bottom - r.top);
    if (sized == vst3::kResultOk) fit_client(hwnd, r);
    view->setFrame(&frame);
    const vst3::tresult a = view->attached(hwnd, "HWND");
    attached = a == vst3::kResultOk;
    std::printf("editor: attached answered %d\n", static_cast<int>(a));
  }
  std::fflush(stdout);

  while (!stop.load()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) stop.store(true);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }

  if (view) {
    if (attached) std::printf("editor: removed answered %d\n", static_cast<int>(view->removed()));
    view->setFrame(nullptr);
    view->release();
  }
  DestroyWindow(hwnd);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  g_stop = nullptr;
  return true;
}

}  // namespace host
