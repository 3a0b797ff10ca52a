// The editor view that createView hands to the host.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "editor_slot.h"

namespace vst3 {
struct IPlugView;
}

namespace framework {

// A logical size times a scale factor in physical pixels: rounded half away from zero, and
// clamped to what a ViewRect edge (signed 32-bit) can carry.
std::int32_t physical_size(float logical, float scale);

// A new view with one reference owned by the caller, or nullptr where no editor can be shown.
vst3::IPlugView* create_editor_view(std::weak_ptr<EditorSlot> slot, std::string_view diag_target);

}  // namespace framework
