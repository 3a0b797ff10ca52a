// The plug-in's editor: one small fixed column showing the sample rate and where the pairing
// stands, with the one button that draws or cancels a code. Its only effect on the system is
// the store to `code` after a click; it never touches the audio and never waits on a thread.
#pragma once
#include <chrono>
#include <cstdint>

#include "platform/framework/editor_slot.h"
#include "src/lib/session_state.h"

namespace zuzi {

struct LogicalSize {
  float width;
  float height;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline constexpr LogicalSize EDITOR_SIZE = {360.0f, 240.0f};
inline constexpr Rgba ACCENT_COLOR = {122, 241, 185, 255};
// Changes made by the bridge show up within this long with no input.
inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{120};

// One frame, with the window's toolkit context current and its root area open.
void editor_update(const SharedSession& state);

// The column's contents; every decision, the click's included, follows the code snapshot.
void draw_panel(const SharedSession& state, PairingCode code, Rgba accent);

class ZuziEditor final : public framework::EditorApp {
 public:
  explicit ZuziEditor(SharedSession state) : state_(std::move(state)) {}

  void update() override { editor_update(state_); }
  float logical_width() const override { return EDITOR_SIZE.width; }
  float logical_height() const override { return EDITOR_SIZE.height; }

 private:
  SharedSession state_;
};

}  // namespace zuzi
