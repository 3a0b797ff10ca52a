// Marks the host's calls into the view on the GUI thread, so that the window shell neither
// draws inside one nor takes the editor lock the call already holds.
#include "editor_window.h"

namespace framework {

namespace {
thread_local int g_host_calls = 0;
}

EditorWindow::HostCall::HostCall() { ++g_host_calls; }
EditorWindow::HostCall::~HostCall() { --g_host_calls; }
bool EditorWindow::HostCall::active() { return g_host_calls > 0; }

}  // namespace framework
