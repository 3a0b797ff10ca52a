// Builds without a window shell: hosts get the same answers as where one exists, but no window
// can be made, so attaching fails with its error event.
#include "platform/gui/shell.h"

namespace gui::shell {

bool supports(std::string_view platform_type) { return platform_type == "HWND"; }

float display_scale(void*) { return 0.0f; }

framework::EditorWindow* open(WindowRequest, framework::OpenError& error) {
  error = {framework::OpenError::Stage::Create, "no window shell on this platform"};
  return nullptr;
}

}  // namespace gui::shell
