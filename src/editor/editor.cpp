// The per-frame update and the column it draws. Runs on the GUI thread only: it never waits,
// never locks and writes nothing but `code`, once, after a click.
#include "editor.h"

#include <string_view>

#include "pairing.h"
#include "panel_text.h"
#include "imgui.h"
#include "platform/gui/font_data.h"
#include "platform/gui/imgui_editor.h"
#include "platform/gui/toolkit.h"
#include "platform/sys/thread_role.h"

namespace zuzi {

namespace {

constexpr float TITLE_SIZE = 23.0f;
constexpr float STATUS_SIZE = 28.0f;
constexpr float BUTTON_WIDTH = 220.0f;
constexpr float BUTTON_HEIGHT = 40.0f;

// Places the next item of the given width in the middle of the column.
void centre(float width) {
  const float spare = ImGui::GetContentRegionAvail().x - width;
  if (spare > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spare * 0.5f);
}

void gap(float points) { ImGui::Dummy(ImVec2(0.0f, gui::Toolkit::px(points))); }

void label(std::string_view text, gui::Family family, float points, const ImVec4* colour) {
  gui::FontScope font(family, points);
  centre(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (colour) ImGui::PopStyleColor();
}

}  // namespace

// The fonts were cut to this folder's texts (CMakeLists.txt): the atlas bakes just those characters.
gui::FontSet editor_fonts() { return {BODY_SIZE, gui::embedded_glyph_ranges()}; }

std::unique_ptr<framework::Editor> make_editor(SharedSession state) {
  return gui::make_imgui_editor(EDITOR_SIZE, editor_fonts(), [state = std::move(state)] { editor_update(state); });
}

void editor_update(const SharedSession& state) {
  ZUZI_EXPECT_THREAD(Gui);
  const PairingCode code = state->code.load(std::memory_order_relaxed);
  const Rgba accent = ACCENT_COLOR;
  gui::Toolkit::request_frame_within(REPAINT_INTERVAL);
  // Borderless, so the toolkit adds no padding: items stack from the top edge.
  // Nav-flattened so that the keys the host passes on reach the button without entering the area.
  ImGui::BeginChild("##column", ImVec2(0.0f, 0.0f), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
  draw_panel(state, code, accent);
  ImGui::EndChild();
}

void draw_panel(const SharedSession& state, PairingCode code, Rgba accent) {
  const ImVec4 accent_colour(accent.r / 255.0f, accent.g / 255.0f, accent.b / 255.0f, accent.a / 255.0f);
  // The default style's text colour is already its strongest.
  const ImVec4 strong = ImGui::GetStyle().Colors[ImGuiCol_Text];

  gap(18.0f);
  label(TITLE_TEXT, gui::Family::Proportional, TITLE_SIZE, &strong);
  label(sample_rate_text(state->sample_rate.load(std::memory_order_relaxed)), gui::Family::Proportional, BODY_SIZE,
        nullptr);
  gap(14.0f);
  // One load for the frame: the status and the hint never disagree about being on air.
  const bool connected = state->connected.load(std::memory_order_relaxed);
  const bool busy = state->port_busy.load(std::memory_order_relaxed);
  label(status_text(code, connected, busy), gui::Family::Monospace, STATUS_SIZE, &accent_colour);
  label(hint_text(code, connected), gui::Family::Proportional, BODY_SIZE, nullptr);
  gap(16.0f);

  const ImVec2 size(gui::Toolkit::px(BUTTON_WIDTH), gui::Toolkit::px(BUTTON_HEIGHT));
  centre(size.x);
  const std::string_view text = button_text(code);
  bool clicked;
  {
    gui::FontScope font(gui::Family::Proportional, BODY_SIZE);
    clicked = ImGui::Button(std::string(text).c_str(), size);
  }
  if (clicked) state->code.store(code == 0 ? new_pairing_code() : 0, std::memory_order_relaxed);
}

}  // namespace zuzi
