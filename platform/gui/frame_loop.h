// The frame loop every window shell shares: when a frame runs, when it is presented, and which
// input it holds back until a frame has seen it. A shell keeps only its window, its GL context
// and its input, and lends them to the loop through FrameLoop::Shell. Knows no window system
// and no GL, so a test drives it headless with a clock of its own.
#pragma once
#include <cstdint>
#include <functional>

#include "click_latch.h"
#include "frame_schedule.h"
#include "toolkit.h"
#include "platform/framework/editor.h"

namespace gui {

class FrameLoop {
 public:
  using Clock = FrameSchedule::Clock;
  using Time = FrameSchedule::Time;
  using Millis = FrameSchedule::Millis;

  // After a size change GL may draw the next frame into a buffer of the old size (a software
  // rasteriser learns the new size at a swap): present that many frames even when unchanged.
  static constexpr int RESIZED_FRAMES = 2;

  // What a window system does for the loop. Every call but make_current() and timer() comes
  // with the window's toolkit context current; only upload_fonts() and present() come with its
  // GL context current too: making a context current costs a software GL more than a frame
  // that shows nothing new, so building a frame needs no GL.
  class Shell {
   public:
    virtual ~Shell() = default;
    // Makes the window's GL context current, keeping the host's for restore_current(). Never
    // nested: the loop calls the pair once for the outermost GL scope.
    virtual void make_current() = 0;
    virtual void restore_current() = 0;
    // The platform's part of a new frame, no GL: display size, time step and, unless
    // `pointer_held`, where the pointer is.
    virtual void new_frame(bool pointer_held) = 0;
    virtual void upload_fonts() = 0;
    // Draws the frame's draw data into the window and swaps.
    virtual void present(ImDrawData* data) = 0;
    // Hands the toolkit a mouse button's release that the latch held back.
    virtual void release_button(int button) = 0;
    // After a frame has run: true when input handed on now needs the next frame at once.
    virtual bool input_after_frame() { return false; }
    // Keeps the window's one timer as the schedule says.
    virtual void timer(const FrameSchedule::Timer& timer) = 0;
  };

  // The window's toolkit context, current for the scope; the host's comes back after it. All
  // that input needs.
  class Ui {
   public:
    explicit Ui(FrameLoop& loop);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

   private:
    ImGuiContext* host_ui_;
  };

 private:
  // The window's GL context for the scope, the host's after it; only the outermost scope
  // switches (a window system may send a message while another is handled).
  class Gl {
   public:
    explicit Gl(FrameLoop& loop);
    ~Gl();
    Gl(const Gl&) = delete;
    Gl& operator=(const Gl&) = delete;

   private:
    FrameLoop& loop_;
  };

 public:
  // The window's GL and toolkit contexts, current for the scope; the host's come back after it.
  class Current {
   public:
    explicit Current(FrameLoop& loop) : gl_(loop), ui_(loop) {}
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

   private:
    Gl gl_;
    Ui ui_;
  };

  // `shortest` is the least delay the window's timer takes. No frame is due until one is asked for.
  FrameLoop(Shell& window, float scale, FontSet fonts, framework::FrameAccess frames, std::function<void()> update,
            Millis shortest, std::function<Time()> now = &Clock::now);
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  ImGuiContext* context() const { return toolkit_.context(); }

  // Runs one frame now.
  void frame();
  bool frame_due() const;
  // Runs a frame when one is due; true when it did.
  bool tick();
  Time due() const { return schedule_.due(); }

  // Any input: the toolkit's feedback needs frames at a steady pace for a while.
  void input();
  void press(int button) { latch_.press(button); }
  // True: hand the release on now. False: the loop hands it on after the next frame.
  bool release(int button);
  // A release is waiting for its frame: the pointer stays where the release happened.
  bool pointer_held() const { return pointer_held_; }

  // The window lost its image, or may draw into a buffer of the old size: present the next
  // `frames` frames even when they show nothing new.
  void redraw(int frames);
  // Something changed that the next frame should show at once.
  void wake();
  void set_scale(float scale);

 private:
  void build();
  void upload_fonts();
  void arm(Time when);

  Shell& window_;
  int current_depth_ = 0;
  Toolkit toolkit_;
  framework::FrameAccess frames_;
  std::function<void()> update_;
  Millis shortest_;
  std::function<Time()> now_;
  FrameSchedule schedule_;
  ClickLatch latch_;
  bool pointer_held_ = false;
  Time last_input_ = {};
  std::uint64_t presented_ = 0;  // digest of the image on screen
  int must_present_ = 1;         // frames to present even when unchanged
};

}  // namespace gui
