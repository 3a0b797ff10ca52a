// What both editor benches share: the editors they open, the real one and two peers, one that
// asks for a frame every 16 ms instead of every 120 ms (presented, like the real one's, only when
// it shows something new) and one that also draws each of them, as an editor redrawing on a timer
// does; each counts the frames it builds so that a bench shows the pace each kept beside what it
// cost; and how the spans are reported.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "imgui.h"
#include "platform/gui/imgui_editor.h"
#include "platform/gui/toolkit.h"
#include "src/editor/editor.h"

namespace bench {

// Frames built so far, counted on the GUI thread; any thread may read it.
inline std::atomic<long> g_frames{0};

inline std::unique_ptr<framework::Editor> counted_editor(zuzi::SharedSession state) {
  return gui::make_imgui_editor(zuzi::EDITOR_SIZE, zuzi::editor_fonts(), [state = std::move(state)] {
    zuzi::editor_update(state);
    g_frames.fetch_add(1, std::memory_order_relaxed);
  });
}

// A peer asking for a frame every 16 ms; with `draw_each`, a corner pixel changes every frame, so
// that every frame is presented.
inline std::unique_ptr<framework::Editor> every_16_ms_editor(zuzi::SharedSession state, bool draw_each) {
  return gui::make_imgui_editor(zuzi::EDITOR_SIZE, zuzi::editor_fonts(), [state = std::move(state), draw_each] {
    zuzi::editor_update(state);
    gui::Toolkit::request_frame_within(std::chrono::milliseconds(16));
    const long n = g_frames.fetch_add(1, std::memory_order_relaxed);
    if (draw_each)
      ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(1, 1), (n & 1) ? 0xff000000u : 0xff010101u);
  });
}
inline std::unique_ptr<framework::Editor> continuous_editor(zuzi::SharedSession state) {
  return every_16_ms_editor(std::move(state), false);
}
inline std::unique_ptr<framework::Editor> redrawing_editor(zuzi::SharedSession state) {
  return every_16_ms_editor(std::move(state), true);
}

struct Span {
  double share = 0;   // of one core
  double frames = 0;  // built per second
};

// The idle editor's span and its peers', each less `base`, the cost of the same without them.
inline void report(const Span& idle, const Span& peer, const Span& redrawing, double base) {
  const double idle_alone = idle.share - base;
  std::printf("editor open, idle         %6.2f %% of one core (editor alone %.2f %%), %.1f frames/s\n",
              idle.share * 100, idle_alone * 100, idle.frames);
  const struct {
    const char* name;
    const Span& span;
  } peers[] = {{"peer: frame every 16 ms ", peer}, {"peer: drawn every 16 ms ", redrawing}};
  for (const auto& p : peers) {
    const double alone = p.span.share - base;
    std::printf("%s  %6.2f %% of one core (editor alone %.2f %%), %.1f frames/s\n", p.name, p.span.share * 100,
                alone * 100, p.span.frames);
    if (alone > 0) std::printf("  idle editor / this peer (editor alone): %.2fx\n", idle_alone / alone);
  }
}

}  // namespace bench
