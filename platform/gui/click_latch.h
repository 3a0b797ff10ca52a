// Keeps quick clicks: the toolkit samples each mouse button once per frame and has no input
// queue, so a press and its release arriving between two frames would never be seen. The latch
// holds back such a release until one frame has seen the press. Pure bookkeeping, no I/O.
#pragma once

namespace gui {

class ClickLatch {
 public:
  static constexpr int BUTTONS = 5;

  void press(int button) { pressed_since_frame_ |= bit(button); }

  // True: deliver the release now. False: it is held until the next frame has run.
  bool release(int button) {
    if ((pressed_since_frame_ & bit(button)) == 0) return true;
    held_ |= bit(button);
    return false;
  }

  // After a frame: the held releases to deliver now (one bit per button); the frame saw every
  // press made before it.
  unsigned frame_done() {
    pressed_since_frame_ = 0;
    const unsigned due = held_;
    held_ = 0;
    return due;
  }

  bool holding() const { return held_ != 0; }

 private:
  static unsigned bit(int button) { return button >= 0 && button < BUTTONS ? 1u << button : 0u; }

  unsigned pressed_since_frame_ = 0;
  unsigned held_ = 0;
};

}  // namespace gui
