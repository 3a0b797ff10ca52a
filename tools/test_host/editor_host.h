// The test host's editor window (Win32 only): a top-level window that hosts the plug-in's view
// the way a DAW does (createView, getSize, setFrame, attached(hwnd, "HWND")), pumping messages
// on the calling (main) thread until stop is set or the window is closed, then removed().
#pragma once
#include <atomic>

#include "platform/vst3/controller.h"

namespace host {

// False when this platform has no editor window; the caller then just waits for stop.
bool run_editor_window(vst3::IEditController* controller, std::atomic<bool>& stop);

}  // namespace host
