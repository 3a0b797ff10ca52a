// The Dear ImGui adapter: an editor for the framework whose every frame is the app's update
// function, drawn by whichever window shell this build links.
#pragma once
#include <functional>
#include <memory>

#include "toolkit.h"
#include "platform/framework/editor.h"

namespace gui {

// `update` runs once per frame on the GUI thread with the window's toolkit context current and
// its root area open.
std::unique_ptr<framework::Editor> make_imgui_editor(framework::LogicalSize size, FontSet fonts,
                                                     std::function<void()> update);

}  // namespace gui
