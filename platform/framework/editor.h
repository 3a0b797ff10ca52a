// What the framework needs of an editor, implemented by a GUI toolkit's adapter: which window
// systems it can embed in, its logical size, and a window opened inside a host's window. The
// framework never knows which toolkit draws. All of it runs on the host's GUI thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vst3 {
struct FUnknown;
}

namespace framework {

// What the host gave that a window system may need, passed through untouched: the view's frame
// (from setFrame) and the factory's host context, either may be null. Window shells query them
// for the services they use; the framework never does.
struct HostContext {
  vst3::FUnknown* frame = nullptr;
  vst3::FUnknown* host = nullptr;
};

struct LogicalSize {
  float width;
  float height;
};

// Why a window could not be opened: while it was being made, or once made, while being shown.
struct OpenError {
  enum class Stage { Create, Show };
  Stage stage = Stage::Create;
  std::string cause;
};

// One open editor window, owned by the instance's editor slot: destroying it closes the native
// window, where the host has not destroyed it already with its parent.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  // False once the native window is gone (with the host's window, say).
  virtual bool alive() const = 0;
  virtual bool resize(int width, int height, std::string& cause) = 0;
  virtual bool set_scale(float scale, int width, int height, std::string& cause) = 0;
  // A VST3 virtual key code (1 to 77) the host passed on.
  virtual void key(int vst_key_code, bool down) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The scale of the display the window is on; 0 when not known.
  virtual float display_scale() const = 0;
};

// What a window's frames get of the instance: `update`, the app's part of a frame, run with the
// framework's editor mutex held. False, with nothing run, once the instance is gone. The
// framework never calls into a window with that mutex held, so a frame may run from inside any
// of its calls.
using FrameAccess = std::function<bool(const std::function<void()>& update)>;

class Editor {
 public:
  virtual ~Editor() = default;
  // A platform type the host offers ("HWND", "X11EmbedWindowID", ...).
  virtual bool supports(std::string_view platform_type) const = 0;
  virtual LogicalSize logical_size() const = 0;
  // The scale of the display a native window is on; 0 when not known.
  virtual float display_scale(void* native_window) const = 0;
  // A child of `parent` at width x height physical pixels, drawn at `scale`, whose frames reach
  // the instance through `frames`. `host` is valid until the window closes. Null and `error`
  // filled when it cannot be made.
  virtual std::unique_ptr<EditorWindow> open(void* parent, std::string_view platform_type, int width, int height,
                                             float scale, FrameAccess frames, HostContext host, OpenError& error) = 0;
};

// The context the host gave the factory through setHostContext, or null: where a window system
// finds host services the view's frame does not offer. The factory holds a reference to it.
vst3::FUnknown* factory_host_context() noexcept;

}  // namespace framework
