// The instance's editor state: the instance owns one slot for its whole life; views hold it
// weakly, so a view outliving its instance sees an expired slot and answers kResultFalse. All
// slot access happens on the host's GUI thread under `mutex`, except the atomic notice.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "editor.h"

namespace framework {

struct EditorSlot {
  std::mutex mutex;                // the framework's editor mutex
  std::unique_ptr<Editor> editor;  // from the plug-in's editor hook, made once at construction
  EditorWindow* window = nullptr;  // at most one open window per instance, whichever view opened it
  // The host's channel context, kept for the instance; no editor shows it yet.
  std::string channel_name;
  std::int64_t channel_color = 0;
  // Set by a state load: the notice that parameter values changed. This editor shows no
  // parameters, so no frame reads it yet; an editor that did would clear it on the GUI thread.
  std::atomic<bool> params_changed{false};
};

}  // namespace framework
