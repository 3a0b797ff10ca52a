#include "imgui_editor.h"

#include "shell.h"

namespace gui {

namespace {

class ImguiEditor final : public framework::Editor {
 public:
  ImguiEditor(framework::LogicalSize size, FontSet fonts, std::function<void()> update)
      : size_(size), fonts_(fonts), update_(std::move(update)) {}

  bool supports(std::string_view platform_type) const override { return shell::supports(platform_type); }
  framework::LogicalSize logical_size() const override { return size_; }
  float display_scale(void* native_window) const override { return shell::display_scale(native_window); }

  std::unique_ptr<framework::EditorWindow> open(void* parent, std::string_view, int width, int height, float scale,
                                                framework::FrameAccess frames, framework::HostContext host,
                                                framework::OpenError& error) override {
    return shell::open({parent, width, height, scale, fonts_, update_, std::move(frames), host}, error);
  }

 private:
  framework::LogicalSize size_;
  FontSet fonts_;
  std::function<void()> update_;
};

}  // namespace

std::unique_ptr<framework::Editor> make_imgui_editor(framework::LogicalSize size, FontSet fonts,
                                                     std::function<void()> update) {
  return std::make_unique<ImguiEditor>(size, fonts, std::move(update));
}

}  // namespace gui
