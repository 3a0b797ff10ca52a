// Per-window toolkit state. Everything here acts on the context it is given or on the current
// one; nothing touches another window's context or the process.
#include "toolkit.h"

#include <cmath>

#include "font_data.h"
#include "imgui.h"

namespace gui {

namespace {

// Latin-1, Cyrillic and the bullet: every character the editor's texts use.
const ImWchar GLYPHS[] = {0x0020, 0x00FF, 0x0400, 0x04FF, 0x2022, 0x2022, 0};

// The sizes baked into the atlas; any other size draws the nearest one scaled.
struct Bake {
  Family family;
  float points;
};
constexpr Bake BAKES[] = {
    {Family::Proportional, BODY_SIZE},  // first: the default font for labels and buttons
    {Family::Proportional, 23.0f},
    {Family::Monospace, BODY_SIZE},
    {Family::Monospace, 28.0f},
};

Toolkit* current_toolkit() {
  return ImGui::GetCurrentContext() ? static_cast<Toolkit*>(ImGui::GetIO().UserData) : nullptr;
}

}  // namespace

Toolkit::Toolkit(float scale) : scale_(scale), wanted_scale_(scale) {
  // Taken before the context exists: the toolkit makes a new context current where none is,
  // and one left current would outlive its window and be written to after it is freed.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the host's folder is not ours to write
  io.LogFilename = nullptr;
  io.UserData = this;
  bake(scale);
  ImGui::SetCurrentContext(previous);
}

Toolkit::~Toolkit() { ImGui::DestroyContext(context_); }

void Toolkit::bake(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  baked_count_ = 0;
  for (const Bake& b : BAKES) {
    const FontBytes bytes = b.family == Family::Proportional ? sans_font() : mono_font();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the module's read-only data
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data),
                                                  static_cast<int>(bytes.size), std::round(b.points * scale),
                                                  &config, GLYPHS);
    baked_[baked_count_++] = {b.family, b.points, font};
  }
  io.Fonts->Build();
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ImGui::StyleColorsDark();  // the toolkit's default look, sizes scaled
  style.ScaleAllSizes(scale);
  scale_ = scale;
}

bool Toolkit::prepare() {
  if (wanted_scale_ == scale_) return false;
  bake(wanted_scale_);
  return true;
}

void Toolkit::begin_frame() {
  frame_request_.reset();
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void Toolkit::end_frame() {
  ImGui::End();
  ImGui::Render();
}

void Toolkit::request_frame_within(std::chrono::milliseconds wait) {
  if (Toolkit* t = current_toolkit()) {
    if (!t->frame_request_ || wait < *t->frame_request_) t->frame_request_ = wait;
  }
}

ImFont* Toolkit::font(Family family, float points) {
  Toolkit* t = current_toolkit();
  if (t == nullptr) return nullptr;
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (int k = 0; k < t->baked_count_; ++k) {
    if (t->baked_[k].family != family) continue;
    const float distance = std::fabs(t->baked_[k].points - points);
    if (best == nullptr || distance < best_distance) {
      best = t->baked_[k].font;
      best_distance = distance;
    }
  }
  return best;
}

float Toolkit::px(float points) {
  const Toolkit* t = current_toolkit();
  return points * (t ? t->scale_ : 1.0f);
}

FontScope::FontScope(Family family, float points) {
  ImFont* font = Toolkit::font(family, points);
  ImGui::PushFont(font);
  const float wanted = Toolkit::px(points);
  if (font != nullptr && font->FontSize > 0.0f && std::fabs(font->FontSize - wanted) > 0.5f)
    ImGui::SetWindowFontScale(wanted / font->FontSize);
}

FontScope::~FontScope() {
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

}  // namespace gui
