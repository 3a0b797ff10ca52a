// One window's toolkit state: its own Dear ImGui context, fonts baked at the window's scale in
// the sizes the app asks for, the root area each frame draws into and the frame requests the
// app makes. Knows nothing of windows or OpenGL, so it runs headless too. Never touches another
// window's context or any process-wide setting, and never writes an ini file.
#pragma once
#include <chrono>
#include <optional>
#include <vector>

#include "imgui.h"

namespace gui {

enum class Family { Proportional, Monospace };

// What an app's texts need of the fonts: the size of body text (labels and buttons, the
// default font) and the characters to bake, as Dear ImGui glyph ranges (pairs, 0-terminated;
// the array must outlive every window).
struct FontSet {
  float body_points;
  const ImWchar* glyph_ranges;
};

class Toolkit {
 public:
  Toolkit(float scale, FontSet fonts);
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  ImGuiContext* context() const { return context_; }

  // Takes effect at the next prepare().
  void set_scale(float scale) { wanted_scale_ = scale; }

  // With this context current, before the renderer starts a frame: bakes the atlas again for a
  // new scale or for sizes the last frame asked for that it did not have. True when it did, so
  // the renderer must upload the atlas again (and may redo a frame drawn with stand-ins).
  bool prepare();

  // With this context current: one frame over the display size set in the context's io.
  // The app draws between the two calls.
  void begin_frame();
  void end_frame();

  // After end_frame: the longest wait before the next frame that the app asked for.
  std::optional<std::chrono::milliseconds> frame_request() const { return frame_request_; }

  // Helpers for the app during a frame, acting on the current window's toolkit.
  static void request_frame_within(std::chrono::milliseconds wait);
  // The font of that family and size; a size not baked yet is asked for, and until the next
  // prepare() the nearest baked one stands in.
  static ImFont* font(Family family, float points);
  static float px(float points);

 private:
  struct Size {
    Family family;
    float points;
    bool operator==(const Size&) const = default;
  };
  struct Baked {
    Size size;
    ImFont* font;
  };

  void bake(float scale);
  ImFont* find(Size size);

  ImGuiContext* context_;
  FontSet fonts_;
  float scale_ = 1.0f;
  float wanted_scale_ = 1.0f;
  std::optional<std::chrono::milliseconds> frame_request_;
  std::vector<Size> sizes_;  // every size asked for; the body size first, as the default font
  bool sizes_changed_ = false;
  std::vector<Baked> baked_;
};

// Draws text in a family and size for the lifetime of the scope.
class FontScope {
 public:
  FontScope(Family family, float points);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

}  // namespace gui
