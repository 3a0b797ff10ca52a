// The window shell: the editor's child window inside a native window the host owns. It draws
// the instance's editor app with its own toolkit and OpenGL contexts, driven by a timer on the
// GUI thread and by input. It never changes anything process-wide (DPI awareness, timer
// resolution, files) and never leaves its contexts current for the host.
#pragma once
#include <memory>
#include <string>

#include "platform/framework/editor_slot.h"

namespace framework {

class EditorWindow {
 public:
  enum class Stage { Create, Show };
  struct OpenError {
    Stage stage = Stage::Create;
    std::string cause;
  };

  // A child of the native window `parent` at width x height physical pixels, drawing the slot's
  // app at `scale`. nullptr and error filled when it cannot be made. The window is owned by its
  // native window: close() ends both, and so does the host destroying the parent.
  static EditorWindow* open(void* parent, int width, int height, float scale, std::weak_ptr<EditorSlot> slot,
                            OpenError& error);

  // The scale of the display a native window is on; 0 when not known.
  static float display_scale(void* native_window);

  // Held by the view, with the editor lock, around every host call: frames wait for the call
  // to end, and a native window that ends inside it leaves the slot to the view.
  class HostCall {
   public:
    HostCall();
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    static bool active();
  };

  virtual ~EditorWindow() = default;

  virtual void close() = 0;  // this object is gone afterwards
  virtual bool resize(int width, int height, std::string& cause) = 0;
  virtual bool set_scale(float scale, int width, int height, std::string& cause) = 0;
  // A Win32 virtual key the host passed on.
  virtual void key(int virtual_key, bool down) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual float display_scale() const = 0;
};

}  // namespace framework
