#include "view.h"

namespace framework {

// Scaffolding until the window shell lands: no view.
vst3::IPlugView* create_editor_view(std::weak_ptr<EditorSlot>) { return nullptr; }

}  // namespace framework
