// What both editor benches share: the editors they open, the real one and its peer, which asks
// for a frame every 16 ms instead of every 120 ms, each counting the frames it builds so that a
// bench shows the pace each kept beside what it cost; and how the two spans are reported.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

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

inline std::unique_ptr<framework::Editor> continuous_editor(zuzi::SharedSession state) {
  return gui::make_imgui_editor(zuzi::EDITOR_SIZE, zuzi::editor_fonts(), [state = std::move(state)] {
    zuzi::editor_update(state);
    gui::Toolkit::request_frame_within(std::chrono::milliseconds(16));
    g_frames.fetch_add(1, std::memory_order_relaxed);
  });
}

struct Span {
  double share = 0;   // of one core
  double frames = 0;  // built per second
};

// The idle editor's span and its peer's, each less `base`, the cost of the same without them.
inline void report(const Span& idle, const Span& peer, double base) {
  const double idle_alone = idle.share - base, peer_alone = peer.share - base;
  std::printf("editor open, idle         %6.2f %% of one core (editor alone %.2f %%), %.1f frames/s\n",
              idle.share * 100, idle_alone * 100, idle.frames);
  std::printf("peer: frame every 16 ms   %6.2f %% of one core (editor alone %.2f %%), %.1f frames/s\n",
              peer.share * 100, peer_alone * 100, peer.frames);
  if (peer_alone > 0) std::printf("idle editor / peer (editor alone): %.2fx\n", idle_alone / peer_alone);
  if (idle_alone > 0) std::printf("peer / idle editor (editor alone): %.1fx\n", peer_alone / idle_alone);
}

}  // namespace bench
