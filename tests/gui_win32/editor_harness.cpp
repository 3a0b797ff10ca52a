// A scriptable stand-in for a DAW, for the GUI tests under Wine and Xvfb: it makes plug-in
// instances, opens each one's editor view in a top-level window of its own as a host does, and
// answers one command per line on stdin with one line on stdout. Test code only; it never
// clicks or reads pixels itself (the test drives the real mouse and reads the X window).
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "platform/framework/editor_slot.h"
#include "platform/framework/view.h"
#include "platform/gui/toolkit.h"
#include "platform/vst3/view.h"
#include "src/editor/editor.h"
#include "src/lib/plugin_info.h"
#include "src/lib/zuzi_plugin.h"

namespace {

using namespace vst3;

struct Instance {
  std::unique_ptr<zuzi::ZuziPlugin> plugin;
  std::shared_ptr<framework::EditorSlot> slot;
  IPlugView* view = nullptr;
  HWND frame = nullptr;
};

std::vector<Instance> g_instances;

void reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hex(tresult r) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(r));
  return text;
}

LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The slot keeps a window whose native window went with the frame until the view lets it go.
bool window_open(const Instance& in) {
  const std::shared_ptr<framework::EditorWindow> window = in.slot->window();
  return window && window->alive();
}

std::string child_rect(const Instance& in) {
  HWND child = GetWindow(in.frame, GW_CHILD);
  RECT r = {};
  if (child == nullptr || !GetWindowRect(child, &r)) return "child=none";
  std::ostringstream out;
  out << "child=" << r.left << "," << r.top << "," << (r.right - r.left) << "," << (r.bottom - r.top);
  return out.str();
}

// The button's place in the client area, from the same layout code and fonts drawn headless.
std::string button_rect(Instance& in, float scale) {
  gui::Toolkit toolkit(scale, zuzi::editor_fonts());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(toolkit.context());
  ImGuiIO& io = ImGui::GetIO();
  const framework::LogicalSize size = in.slot->editor->logical_size();
  io.DisplaySize = ImVec2(size.width * scale, size.height * scale);
  io.DeltaTime = 1.0f / 60.0f;
  ImVec2 min, max;
  // Twice, as the shell does: the first frame asks for the sizes the panel's texts use.
  for (int pass = 0; pass < 2; ++pass) {
    toolkit.prepare();
    toolkit.begin_frame();
    ImGui::BeginChild("##column", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
    zuzi::draw_panel(std::make_shared<zuzi::SessionState>(), 0, zuzi::ACCENT_COLOR);
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    ImGui::EndChild();
    toolkit.end_frame();
  }
  ImGui::SetCurrentContext(previous);
  std::ostringstream out;
  out << "button=" << min.x << "," << min.y << "," << (max.x - min.x) << "," << (max.y - min.y);
  return out.str();
}

void pump_for(double seconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    // Commands (WM_APP on the thread) wait for the main loop.
    while (PeekMessageW(&msg, nullptr, 0, WM_APP - 1, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_APP + 1, 0xFFFFFFFF, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// A host that keeps its own GL context and its own toolkit context current while the editor
// draws and while it calls the view: both must still be current afterwards.
std::string host_contexts_survive(Instance& in) {
  HWND window = CreateWindowExW(0, L"ZuziHarnessFrame", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
  HGLRC rc = wglCreateContext(dc);
  const bool made = rc != nullptr && wglMakeCurrent(dc, rc);
  ImGuiContext* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  pump_for(0.4);  // the editor's timer frames run meanwhile
  ViewRect r{};
  in.view->getSize(&r);
  in.view->onKeyDown(0, 11, 0);
  in.view->onKeyUp(0, 11, 0);
  pump_for(0.3);
  const bool gl = wglGetCurrentContext() == rc && wglGetCurrentDC() == dc;
  const bool toolkit = ImGui::GetCurrentContext() == ui;
  ImGui::DestroyContext(ui);
  wglMakeCurrent(nullptr, nullptr);
  if (rc) wglDeleteContext(rc);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  return std::string("made=") + (made ? "1" : "0") + " gl=" + (gl ? "1" : "0") + " ui=" + (toolkit ? "1" : "0");
}

void open_frame(Instance& in, int k) {
  ViewRect size{};
  const tresult got = in.view->getSize(&size);
  RECT r = {0, 0, size.right, size.bottom};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  wchar_t title[32];
  std::swprintf(title, 32, L"Zuzi harness %d", k);
  if (in.frame == nullptr) {
    in.frame =
        CreateWindowExW(0, L"ZuziHarnessFrame", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40 + 440 * k, 40,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  in.view->setFrame(nullptr);
  const tresult attached = in.view->attached(in.frame, "HWND");
  SetForegroundWindow(in.frame);
  reply("open " + std::to_string(k) + " getSize=" + hex(got) + " " + std::to_string(size.right) + "x" +
        std::to_string(size.bottom) + " attached=" + hex(attached) + " " + child_rect(in));
}

void command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  int k = -1;
  in >> verb >> k;
  if (verb == "new") {
    Instance made;
    made.plugin = std::make_unique<zuzi::ZuziPlugin>();
    made.slot = std::make_shared<framework::EditorSlot>();
    made.slot->editor = made.plugin->create_editor();
    made.view = framework::create_editor_view(made.slot, zuzi::plugin_info().diag_target);
    g_instances.push_back(std::move(made));
    reply("instance " + std::to_string(g_instances.size() - 1));
    return;
  }
  if (verb == "quit") {
    PostQuitMessage(0);
    return;
  }
  if (k < 0 || k >= static_cast<int>(g_instances.size()) || !g_instances[k].plugin) {
    reply("error no instance");
    return;
  }
  Instance& it = g_instances[k];
  if (verb == "open") {
    open_frame(it, k);
  } else if (verb == "close") {
    const tresult r = it.view->removed();
    reply("close " + std::to_string(k) + " removed=" + hex(r) + " " + child_rect(it));
  } else if (verb == "scale") {
    float f = 0;
    in >> f;
    void* obj = nullptr;
    it.view->queryInterface(IPlugViewContentScaleSupport::iid.bytes, &obj);
    auto* scaling = static_cast<IPlugViewContentScaleSupport*>(obj);
    const tresult r = scaling->setContentScaleFactor(f);
    scaling->release();
    ViewRect size{};
    it.view->getSize(&size);
    if (r == kResultOk)
      SetWindowPos(it.frame, nullptr, 0, 0, size.right + 16, size.bottom + 39, SWP_NOMOVE | SWP_NOZORDER);
    reply("scale " + std::to_string(k) + " result=" + hex(r) + " size=" + std::to_string(size.right) + "x" +
          std::to_string(size.bottom) + " " + child_rect(it));
  } else if (verb == "second") {
    // Another view of the same instance, attached into the same frame.
    IPlugView* other = framework::create_editor_view(it.slot, zuzi::plugin_info().diag_target);
    const tresult r = other->attached(it.frame, "HWND");
    other->release();
    reply("second " + std::to_string(k) + " attached=" + hex(r));
  } else if (verb == "constrain") {
    ViewRect wanted{5, 7, 0, 0};
    in >> wanted.right >> wanted.bottom;
    const tresult r = it.view->checkSizeConstraint(&wanted);
    reply("constrain " + std::to_string(k) + " result=" + hex(r) + " rect=" + std::to_string(wanted.left) + "," +
          std::to_string(wanted.top) + "," + std::to_string(wanted.right) + "," + std::to_string(wanted.bottom));
  } else if (verb == "key") {
    // A key the host passes on: down, a pause as a finger makes, up.
    int code = 0;
    in >> code;
    const tresult down = it.view->onKeyDown(0, static_cast<int16>(code), 0);
    pump_for(0.15);
    const tresult up = it.view->onKeyUp(0, static_cast<int16>(code), 0);
    pump_for(0.15);
    reply("key " + std::to_string(k) + " down=" + hex(down) + " up=" + hex(up));
  } else if (verb == "glcheck") {
    reply("glcheck " + std::to_string(k) + " " + host_contexts_survive(it));
  } else if (verb == "button") {
    float f = 1.0f;
    in >> f;
    reply(button_rect(it, f) + " " + child_rect(it));
  } else if (verb == "rate") {
    float hz = 0;
    in >> hz;
    it.plugin->initialize(zuzi::BufferConfig{hz, zuzi::ProcessMode::Realtime, 512});
    reply("rate " + std::to_string(k));
  } else if (verb == "state") {
    const zuzi::SharedSession s = it.plugin->share_session();
    reply("state " + std::to_string(k) + " code=" + std::to_string(s->code.load()) +
          " connected=" + std::to_string(s->connected.load()) + " busy=" + std::to_string(s->port_busy.load()) +
          " window=" + std::to_string(window_open(it)));
  } else if (verb == "free") {
    // The host lets the instance go while its window may still be open, then closes its frame.
    it.plugin.reset();
    it.slot.reset();
    const tresult r = it.view->removed();
    it.view->release();
    it.view = nullptr;
    DestroyWindow(it.frame);
    reply("free " + std::to_string(k) + " removed=" + hex(r));
  } else {
    reply("error unknown command");
  }
}

}  // namespace

int main() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = L"ZuziHarnessFrame";
  RegisterClassExW(&wc);

  const DWORD gui_thread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists from here on
  std::thread reader([gui_thread] {
    std::string line;
    while (std::getline(std::cin, line))
      PostThreadMessageW(gui_thread, WM_APP, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    PostThreadMessageW(gui_thread, WM_APP, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
  });
  reader.detach();
  reply("ready");
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == WM_APP) {
      std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg.lParam));
      command(*line);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  for (Instance& in : g_instances) {
    if (in.view) {
      in.view->removed();
      in.view->release();
    }
  }
  g_instances.clear();
  reply("bye");
  return 0;
}
