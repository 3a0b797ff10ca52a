// The instance's editor state: the instance owns one slot for its whole life; views hold it
// weakly, so a view outliving its instance sees an expired slot and answers kResultFalse. The
// slot owns the instance's one editor window: a view's attached puts it there, and removed, the
// end of the view that opened it or the end of the instance closes it. All slot access happens
// on the host's GUI thread under `mutex`, except the atomic notice.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "editor.h"

namespace framework {

struct EditorSlot {
  EditorSlot() = default;
  EditorSlot(const EditorSlot&) = delete;
  EditorSlot& operator=(const EditorSlot&) = delete;
  // The instance's end closes its window, before the editor that made it goes.
  ~EditorSlot() { take_window(nullptr); }

  std::mutex mutex;                // the framework's editor mutex
  std::unique_ptr<Editor> editor;  // from the plug-in's editor hook, made once at construction
  // The host's channel context, kept for the instance; no editor shows it yet.
  std::string channel_name;
  std::int64_t channel_color = 0;
  // Set by a state load: the notice that parameter values changed. This editor shows no
  // parameters, so no frame reads it yet; an editor that did would clear it on the GUI thread.
  std::atomic<bool> params_changed{false};

  // The open window, for one call into it made without the mutex: a call that ends up closing
  // the window (a host calling removed from inside it) leaves it alive until the call returns.
  std::shared_ptr<EditorWindow> window() {
    std::lock_guard<std::mutex> lock(mutex);
    return window_;
  }
  // False when another opening is under way or a window is in the slot already.
  bool begin_open() {
    std::lock_guard<std::mutex> lock(mutex);
    if (opening_ || window_) return false;
    opening_ = true;
    return true;
  }
  // Ends what begin_open() began, with the window made, or with none.
  void end_open(std::unique_ptr<EditorWindow> window, const void* opener) {
    std::lock_guard<std::mutex> lock(mutex);
    opening_ = false;
    window_ = std::move(window);
    opener_ = window_ ? opener : nullptr;
  }
  // Closes the window, once: the last holder of it closes it, after the slot let go and with
  // the mutex released. With `opener`, only a window that opener opened. True when one was there.
  bool close_window(const void* opener = nullptr) { return take_window(opener) != nullptr; }

 private:
  std::shared_ptr<EditorWindow> take_window(const void* opener) {
    std::shared_ptr<EditorWindow> taken;
    std::lock_guard<std::mutex> lock(mutex);
    if (opener == nullptr || opener == opener_) {
      taken = std::move(window_);
      window_.reset();
      opener_ = nullptr;
    }
    return taken;
  }

  std::shared_ptr<EditorWindow> window_;  // at most one per instance, whichever view opened it
  const void* opener_ = nullptr;          // the view that did
  bool opening_ = false;
};

}  // namespace framework
