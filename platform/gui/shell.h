// The seam between the toolkit adapter and a window system's shell: one shell is linked per
// build (win32/, none/, ...), so a new window system is a new folder beside them. Runs on the
// host's GUI thread only.
#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "toolkit.h"
#include "platform/framework/editor.h"
#include "platform/framework/editor_slot.h"

namespace gui::shell {

// What a window needs to draw an app: where, how large, at what scale, with which fonts, and
// the app's frame (called with the window's toolkit context current and the slot locked).
struct WindowRequest {
  void* parent;
  int width;
  int height;
  float scale;
  FontSet fonts;
  std::function<void()> update;
  std::weak_ptr<framework::EditorSlot> slot;
  framework::HostContext host;  // what the shell may query for the host's services (run loop)
};

bool supports(std::string_view platform_type);
float display_scale(void* native_window);
framework::EditorWindow* open(WindowRequest request, framework::OpenError& error);

}  // namespace gui::shell
