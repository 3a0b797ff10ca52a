// The plug-in's editor: one small fixed column showing the sample rate and where the pairing
// stands, with the one button that draws or cancels a code. Its only effect on the system is
// the store to `code` after a click; it never touches the audio and never waits on a thread.
#pragma once
#include <chrono>
#include <cstdint>

#include <memory>

#include "platform/framework/editor.h"
#include "platform/gui/toolkit.h"
#include "src/session/session_state.h"

namespace zuzi {

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline constexpr framework::LogicalSize EDITOR_SIZE = {360.0f, 240.0f};
// The body text size in points: labels, plain text and buttons. Reads well at 360 x 240.
inline constexpr float BODY_SIZE = 16.0f;
inline constexpr Rgba ACCENT_COLOR = {122, 241, 185, 255};
// Changes made by the bridge show up within this long with no input.
inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{120};

// One frame, with the window's toolkit context current and its root area open.
void editor_update(const SharedSession& state);

// The column's contents; every decision, the click's included, follows the code snapshot.
void draw_panel(const SharedSession& state, PairingCode code, Rgba accent);

// The body size and every character the editor's texts use.
gui::FontSet editor_fonts();

// The editor of one instance, holding its share of the session record.
std::unique_ptr<framework::Editor> make_editor(SharedSession state);

}  // namespace zuzi
