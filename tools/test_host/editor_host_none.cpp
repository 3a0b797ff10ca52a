// The editor window where there is no Win32: only a message.
#include <cstdio>

#include "editor_host.h"

namespace host {

bool run_editor_window(vst3::IEditController*, std::atomic<bool>&) {
  std::printf("editor: only the Windows build hosts the editor (views take an HWND)\n");
  return false;
}

}  // namespace host
