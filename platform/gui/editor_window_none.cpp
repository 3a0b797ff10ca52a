// Platforms without a window shell: no editor window can be made, so hosts there get no editor.
#include "editor_window.h"

namespace framework {

EditorWindow* EditorWindow::open(void*, int, int, float, std::weak_ptr<EditorSlot>, OpenError& error) {
  error = {Stage::Create, "no window shell on this platform"};
  return nullptr;
}

float EditorWindow::display_scale(void*) { return 0.0f; }

}  // namespace framework
