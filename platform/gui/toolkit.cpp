// Per-window toolkit state. Everything here acts on the context it is given or on the current
// one; nothing touches another window's context or the process.
#include "toolkit.h"

#include <algorithm>
#include <cmath>

#include "font_data.h"

namespace gui {

namespace {

Toolkit* current_toolkit() {
  return ImGui::GetCurrentContext() ? static_cast<Toolkit*>(ImGui::GetIO().UserData) : nullptr;
}

}  // namespace

Toolkit::Toolkit(float scale, FontSet fonts) : fonts_(fonts), scale_(scale), wanted_scale_(scale) {
  sizes_.push_back({Family::Proportional, fonts.body_points});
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
  baked_.clear();
  for (const Size& size : sizes_) {
    const FontBytes bytes = size.family == Family::Proportional ? sans_font() : mono_font();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the module's read-only data
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data), static_cast<int>(bytes.size),
                                                  std::round(size.points * scale), &config, fonts_.glyph_ranges);
    baked_.push_back({size, font});
  }
  io.Fonts->Build();
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ImGui::StyleColorsDark();  // the toolkit's default look, sizes scaled
  style.ScaleAllSizes(scale);
  scale_ = scale;
  sizes_changed_ = false;
}

bool Toolkit::prepare() {
  if (wanted_scale_ == scale_ && !sizes_changed_) return false;
  bake(wanted_scale_);
  return true;
}

ImFont* Toolkit::find(Size size) {
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (const Baked& b : baked_) {
    if (b.size == size) return b.font;
    if (b.size.family != size.family) continue;
    const float distance = std::fabs(b.size.points - size.points);
    if (best == nullptr || distance < best_distance) {
      best = b.font;
      best_distance = distance;
    }
  }
  if (std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end()) {
    sizes_.push_back(size);
    sizes_changed_ = true;
  }
  return best != nullptr ? best : baked_.front().font;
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
  return t != nullptr ? t->find({family, points}) : nullptr;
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
