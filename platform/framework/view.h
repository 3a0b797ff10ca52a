// The editor view that createView hands to the host.
#pragma once
#include <memory>

#include "editor_slot.h"

namespace vst3 {
struct IPlugView;
}

namespace framework {

// A new view with one reference owned by the caller, or nullptr where no editor can be shown.
vst3::IPlugView* create_editor_view(std::weak_ptr<EditorSlot> slot);

}  // namespace framework
