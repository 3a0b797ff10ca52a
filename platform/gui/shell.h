// The seam between the toolkit adapter and a window system's shell: one shell is linked per
// build, one folder each, so a new window system is a new folder beside them. A shell keeps
// its window, its GL context and its input; the frames are FrameLoop's. Runs on the host's GUI
// thread only.
#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "toolkit.h"
#include "platform/framework/editor.h"

namespace gui::shell {

// What a window needs to draw an app: where, how large, at what scale, with which fonts, the
// app's frame and how the frames reach the instance.
struct WindowRequest {
  void* parent;
  int width;
  int height;
  float scale;
  FontSet fonts;
  std::function<void()> update;
  framework::FrameAccess frames;
  framework::HostContext host;  // what the shell may query for the host's services (run loop)
};

bool supports(std::string_view platform_type);
float display_scale(void* native_window);
std::unique_ptr<framework::EditorWindow> open(WindowRequest request, framework::OpenError& error);

}  // namespace gui::shell
