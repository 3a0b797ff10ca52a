// The test host's editor window: a top-level window that hosts the plug-in's view the way a DAW
// does (createView, getSize, setFrame, attached(window, "HWND" on Windows, "X11EmbedWindowID" on
// Linux)), running the platform's event loop on the calling (main) thread (Windows: the message
// loop; Linux: a poll() loop that is also the IRunLoop offered through the frame) until stop is
// set or the window is closed, then removed().
#pragma once
#include <atomic>

#include "platform/vst3/controller.h"

namespace host {

// False when no editor window could be made (on Linux: no X display); the caller then just
// waits for stop.
bool run_editor_window(vst3::IEditController* controller, std::atomic<bool>& stop);

}  // namespace host
