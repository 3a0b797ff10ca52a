// One window's toolkit state: its own Dear ImGui context, fonts baked at the window's scale,
// the root area each frame draws into and the frame requests the app makes. Knows nothing of
// windows or OpenGL, so it runs headless too. Never touches another window's context or any
// process-wide setting, and never writes an ini file.
#pragma once
#include <chrono>
#include <optional>

struct ImGuiContext;
struct ImFont;

namespace gui {

enum class Family { Proportional, Monospace };

// The body text size in points: labels, plain text and buttons. Reads well at 360 x 240.
inline constexpr float BODY_SIZE = 16.0f;

class Toolkit {
 public:
  explicit Toolkit(float scale);
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  ImGuiContext* context() const { return context_; }
  float scale() const { return scale_; }

  // Takes effect at the next prepare().
  void set_scale(float scale) { wanted_scale_ = scale; }

  // With this context current, before the renderer starts a frame. True when the font atlas
  // was rebuilt, so the renderer must upload it again.
  bool prepare();

  // With this context current: one frame over the display size set in the context's io.
  // The app draws between the two calls.
  void begin_frame();
  void end_frame();

  // After end_frame: the longest wait before the next frame that the app asked for.
  std::optional<std::chrono::milliseconds> frame_request() const { return frame_request_; }

  // Helpers for the app during a frame, acting on the current window's toolkit.
  static void request_frame_within(std::chrono::milliseconds wait);
  static ImFont* font(Family family, float points);
  static float px(float points);

 private:
  void bake(float scale);

  ImGuiContext* context_;
  float scale_ = 1.0f;
  float wanted_scale_ = 1.0f;
  std::optional<std::chrono::milliseconds> frame_request_;
  struct Baked {
    Family family;
    float points;
    ImFont* font;
  };
  Baked baked_[6] = {};
  int baked_count_ = 0;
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
