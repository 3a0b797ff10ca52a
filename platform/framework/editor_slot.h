// The seam between an instance and its editor: the instance owns one slot for its whole life;
// views hold it weakly, so a view outliving its instance sees an expired slot and answers
// kResultFalse. All slot access happens on the host's GUI thread under `mutex`.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace framework {

// What the window shell drives: implemented by the plug-in's editor.
class EditorApp {
 public:
  virtual ~EditorApp() = default;
  // Called for every frame of an open window, with the window's toolkit context current.
  virtual void update() = 0;
  // The fixed logical size the editor asks for.
  virtual float logical_width() const = 0;
  virtual float logical_height() const = 0;
};

class EditorWindow;  // the window shell's window (platform/gui)

struct EditorSlot {
  std::mutex mutex;                 // the framework's editor mutex
  std::unique_ptr<EditorApp> app;   // from the plug-in's editor hook, made once at construction
  EditorWindow* window = nullptr;   // at most one open window per instance, whichever view opened it
  std::string channel_name;         // from the host's channel context, for the editor
  std::int64_t channel_color = 0;
  // Set by a state load: the notice that parameter values changed. This editor shows no
  // parameters, so no frame reads it yet; an editor that did would clear it on the GUI thread.
  std::atomic<bool> params_changed{false};
};

}  // namespace framework
