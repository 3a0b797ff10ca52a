// Our X11 platform layer for the toolkit (1.86 has none): pointer, buttons, wheel and focus from
// the window's X events, and keys from the VST3 key codes the host passes to the view, mapped
// the way the Win32 backend maps its virtual keys so that keyboard navigation is the same. Like
// the click latch, a key released in the frame it was pressed in is held until that frame has
// seen it. The pointer is where the events put it, never asked of the server. Needs only Xlib's
// event struct; no I/O.
#pragma once
#include <X11/Xlib.h>

#include <bitset>
#include <cfloat>

#include "imgui.h"

namespace gui {

class X11Input {
 public:
  static constexpr int KEY_CODES = 78;  // VST3 virtual key codes 1..77
  // VST3 virtual key codes the toolkit's keys sit on.
  static constexpr int BACK = 1, TAB = 2, RETURN = 4, ESCAPE = 6, SPACE = 7, PAGE_DOWN_NEXT = 8, END = 9, HOME = 10,
                       LEFT = 11, UP = 12, RIGHT = 13, DOWN = 14, PAGE_UP = 15, PAGE_DOWN = 16, ENTER = 19, INSERT = 21,
                       DELETE = 22, SHIFT = 54, CONTROL = 55, ALT = 56, SUPER = 77;

  void start(ImGuiIO& io) const {
    io.KeyMap[ImGuiKey_Tab] = TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = UP;
    io.KeyMap[ImGuiKey_DownArrow] = DOWN;
    io.KeyMap[ImGuiKey_PageUp] = PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = HOME;
    io.KeyMap[ImGuiKey_End] = END;
    io.KeyMap[ImGuiKey_Insert] = INSERT;
    io.KeyMap[ImGuiKey_Delete] = DELETE;
    io.KeyMap[ImGuiKey_Backspace] = BACK;
    io.KeyMap[ImGuiKey_Space] = SPACE;
    io.KeyMap[ImGuiKey_Enter] = RETURN;
    io.KeyMap[ImGuiKey_Escape] = ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = ENTER;
  }

  // `code` outside 1..77 is ignored.
  void key(ImGuiIO& io, int code, bool down) {
    if (code < 1 || code >= KEY_CODES) return;
    if (code == PAGE_DOWN_NEXT) code = PAGE_DOWN;  // the same key under two names
    if (down) {
      pressed_since_frame_.set(code);
      set_key(io, code, true);
    } else if (pressed_since_frame_.test(code)) {
      held_.set(code);
    } else {
      set_key(io, code, false);
    }
  }

  // After a frame: the held key releases take effect. True when there were any, so the next
  // frame runs at once.
  bool frame_done(ImGuiIO& io) {
    pressed_since_frame_.reset();
    const bool any = held_.any();
    for (int code = 1; code < KEY_CODES; ++code)
      if (held_.test(code)) set_key(io, code, false);
    held_.reset();
    return any;
  }

  // The toolkit's mouse button for an X button, or -1 (the wheel's buttons included).
  static int mouse_button(unsigned x_button) {
    switch (x_button) {
      case Button1: return 0;
      case Button3: return 1;
      case Button2: return 2;
      case 8: return 3;
      case 9: return 4;
      default: return -1;
    }
  }

  // While a click's release waits for its frame the pointer stays where the release happened;
  // where it went meanwhile (the last motion, entry or exit) is kept and takes effect at the
  // first frame after the hold, as an event would have then.
  // True when `e` moves the pointer, and so was kept.
  bool hold_pointer(const XEvent& e) {
    if (e.type != MotionNotify && e.type != EnterNotify && e.type != LeaveNotify) return false;
    held_pointer_ = e;
    return true;
  }
  void pointer_free(ImGuiIO& io) {
    if (held_pointer_.type == 0) return;
    event(io, held_pointer_);
    held_pointer_.type = 0;
  }

  void event(ImGuiIO& io, const XEvent& e) const {
    switch (e.type) {
      case MotionNotify: io.MousePos = ImVec2(static_cast<float>(e.xmotion.x), static_cast<float>(e.xmotion.y)); break;
      case EnterNotify:
        io.MousePos = ImVec2(static_cast<float>(e.xcrossing.x), static_cast<float>(e.xcrossing.y));
        break;
      case LeaveNotify:
        if (!ImGui::IsAnyMouseDown()) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case ButtonPress:
      case ButtonRelease: {
        const bool down = e.type == ButtonPress;
        io.MousePos = ImVec2(static_cast<float>(e.xbutton.x), static_cast<float>(e.xbutton.y));
        const int button = mouse_button(e.xbutton.button);
        if (button >= 0) io.MouseDown[button] = down;
        if (down && e.xbutton.button == Button4) io.MouseWheel += 1.0f;
        if (down && e.xbutton.button == Button5) io.MouseWheel -= 1.0f;
        if (down && e.xbutton.button == 6) io.MouseWheelH += 1.0f;
        if (down && e.xbutton.button == 7) io.MouseWheelH -= 1.0f;
        break;
      }
      case FocusIn: io.AddFocusEvent(true); break;
      case FocusOut: io.AddFocusEvent(false); break;
      default: break;
    }
  }

 private:
  static void set_key(ImGuiIO& io, int code, bool down) {
    io.KeysDown[code] = down;
    if (code == SHIFT) io.KeyShift = down;
    if (code == CONTROL) io.KeyCtrl = down;
    if (code == ALT) io.KeyAlt = down;
    if (code == SUPER) io.KeySuper = down;
  }

  std::bitset<KEY_CODES> pressed_since_frame_;
  std::bitset<KEY_CODES> held_;
  XEvent held_pointer_ = {};  // type 0: none
};

}  // namespace gui
