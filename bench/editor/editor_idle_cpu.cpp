// What an open, idle editor costs: the process's CPU time over three equal spans in one run,
// (1) an instance with no editor open (its bridge thread idling), (2) the editor open with no
// input, and (3) the peer: the same editor given a frame every 16 ms, the pace of a renderer that
// draws every display refresh. The shell presents only frames whose image changed, in both spans
// alike, so the ratio is that of building frames, not of presenting them; the frames each span
// built are counted, to show the pace each editor kept. Windows build, run
// under Wine with a display (scripts/bench-editor.sh). Prints one line per span and the ratios;
// never used as a test.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "counted_editors.h"
#include "platform/framework/editor_slot.h"
#include "platform/framework/view.h"
#include "platform/vst3/view.h"
#include "src/lib/plugin_info.h"
#include "src/lib/zuzi_plugin.h"

namespace {

double process_cpu_seconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

// Pumps the GUI thread's messages for `seconds`: the share of one core used, and the frames.
bench::Span pump(double seconds) {
  const double cpu0 = process_cpu_seconds();
  const long frames0 = bench::g_frames.load();
  const auto t0 = std::chrono::steady_clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {(process_cpu_seconds() - cpu0) / wall, static_cast<double>(bench::g_frames.load() - frames0) / wall};
}

HWND make_frame() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZuziBenchFrame";
  RegisterClassExW(&wc);
  RECT r = {0, 0, 360, 240};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, L"Zuzi bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(frame);
  return frame;
}

// One span with `editor` open in `frame`.
bench::Span open_span(std::unique_ptr<framework::Editor> editor, HWND frame, double seconds) {
  auto slot = std::make_shared<framework::EditorSlot>();
  slot->editor = std::move(editor);
  vst3::IPlugView* view = framework::create_editor_view(slot, zuzi::plugin_info().diag_target);
  if (view->attached(frame, "HWND") != vst3::kResultOk) {
    std::printf("bench: the editor did not open\n");
    std::exit(1);
  }
  pump(1.0);  // let the first frames and the font upload settle
  const bench::Span share = pump(seconds);
  view->removed();
  view->release();
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  zuzi::ZuziPlugin plugin;
  plugin.initialize(zuzi::BufferConfig{48000.0f, zuzi::ProcessMode::Realtime, 512});
  HWND frame = make_frame();
  pump(0.5);

  const bench::Span closed = pump(seconds);
  const bench::Span idle = open_span(bench::counted_editor(plugin.share_session()), frame, seconds);
  const bench::Span peer = open_span(bench::continuous_editor(plugin.share_session()), frame, seconds);
  const bench::Span redrawing = open_span(bench::redrawing_editor(plugin.share_session()), frame, seconds);

  std::printf("no editor open            %6.2f %% of one core over %.0f s\n", closed.share * 100, seconds);
  bench::report(idle, peer, redrawing, closed.share);
  DestroyWindow(frame);
  return 0;
}
