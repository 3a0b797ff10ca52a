// What the framework needs of an editor, implemented by a GUI toolkit's adapter: which window
// systems it can embed in, its logical size, and a window opened inside a host's window. The
// framework never knows which toolkit draws. All of it runs on the host's GUI thread.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace vst3 {
struct FUnknown;
}

namespace framework {

struct EditorSlot;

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

// One open editor window. It is owned by its native window: close() ends both, and so does
// the host destroying the parent, after which the window clears the slot's pointer itself.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  virtual void close() = 0;  // this object is gone afterwards
  virtual bool resize(int width, int height, std::string& cause) = 0;
  virtual bool set_scale(float scale, int width, int height, std::string& cause) = 0;
  // A VST3 virtual key code (1 to 77) the host passed on.
  virtual void key(int vst_key_code, bool down) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The scale of the display the window is on; 0 when not known.
  virtual float display_scale() const = 0;
};

class Editor {
 public:
  virtual ~Editor() = default;
  // A platform type the host offers ("HWND", "X11EmbedWindowID", ...).
  virtual bool supports(std::string_view platform_type) const = 0;
  virtual LogicalSize logical_size() const = 0;
  // The scale of the display a native window is on; 0 when not known.
  virtual float display_scale(void* native_window) const = 0;
  // A child of `parent` at width x height physical pixels, drawn at `scale`; frames lock the
  // slot's mutex. `host` is valid until the window closes. nullptr and `error` filled when it
  // cannot be made.
  virtual EditorWindow* open(void* parent, std::string_view platform_type, int width, int height, float scale,
                             std::weak_ptr<EditorSlot> slot, HostContext host, OpenError& error) = 0;
};

// The context the host gave the factory through setHostContext, or null: where a window system
// finds host services the view's frame does not offer. The factory holds a reference to it.
vst3::FUnknown* factory_host_context() noexcept;

// Marks the host's calls into the view on the GUI thread, held with the slot's mutex: a window
// neither draws inside one nor takes the mutex the call already holds.
class HostCall {
 public:
  HostCall() noexcept;
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  static bool active() noexcept;
};

}  // namespace framework
