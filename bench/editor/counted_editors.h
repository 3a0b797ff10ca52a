// The editors both editor benches open: the real one and its peer, which asks for a frame every
// 16 ms instead of every 120 ms, each counting the frames it builds so that a bench shows the
// pace each kept beside what it cost.
#pragma once
#include <atomic>
#include <chrono>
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

}  // namespace bench
