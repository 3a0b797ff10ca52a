#include "frame_loop.h"

#include "draw_digest.h"

namespace gui {

FrameLoop::Ui::Ui(FrameLoop& loop) : host_ui_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(loop.toolkit_.context());
}

FrameLoop::Ui::~Ui() { ImGui::SetCurrentContext(host_ui_); }

FrameLoop::Gl::Gl(FrameLoop& loop) : loop_(loop) {
  if (loop_.current_depth_++ == 0) loop_.window_.make_current();
}

FrameLoop::Gl::~Gl() {
  if (--loop_.current_depth_ == 0) loop_.window_.restore_current();
}

FrameLoop::FrameLoop(Shell& window, float scale, FontSet fonts, framework::FrameAccess frames,
                     std::function<void()> update, Millis shortest, std::function<Time()> now)
    : window_(window),
      toolkit_(scale, fonts),
      frames_(std::move(frames)),
      update_(std::move(update)),
      shortest_(shortest),
      now_(std::move(now)) {}

FrameLoop::~FrameLoop() = default;

void FrameLoop::frame() {
  schedule_.frame_started();
  Ui scope(*this);
  build();
  // Font sizes the app asked for for the first time were drawn with stand-ins: bake them and
  // build the frame again before anything is shown.
  if (toolkit_.prepare()) {
    upload_fonts();
    build();
  }

  const std::uint64_t image = draw_digest(ImGui::GetDrawData());
  if (must_present_ > 0 || image != presented_) {
    Gl gl(*this);
    window_.present(ImGui::GetDrawData());
    presented_ = image;
    if (must_present_ > 0) --must_present_;
  }

  const unsigned released = latch_.frame_done();
  for (int button = 0; button < ClickLatch::BUTTONS; ++button)
    if ((released & (1u << button)) != 0) window_.release_button(button);
  pointer_held_ = released != 0;  // a release handed on now still needs its frame
  const bool more_input = window_.input_after_frame();

  const Time now = now_();
  arm(FrameSchedule::next_frame(now, toolkit_.frame_request(), released != 0 || more_input, ImGui::IsAnyMouseDown(),
                                last_input_));
  // A size change may still be landing in a buffer of the old size.
  if (must_present_ > 0) arm(now + FrameSchedule::INPUT_CADENCE);
}

bool FrameLoop::frame_due() const { return schedule_.due() != FrameSchedule::NEVER && now_() >= schedule_.due(); }

bool FrameLoop::tick() {
  if (!frame_due()) return false;
  frame();
  return true;
}

void FrameLoop::input() {
  last_input_ = now_();
  arm(last_input_);
}

bool FrameLoop::release(int button) {
  // Judged where it happened: the pointer leaving right after it (as a user's hand does) must
  // not move it off the button before a frame has seen it.
  if (button >= 0 && button < ClickLatch::BUTTONS) pointer_held_ = true;
  return latch_.release(button);
}

void FrameLoop::redraw(int frames) {
  if (frames > must_present_) must_present_ = frames;
  wake();
}

void FrameLoop::wake() { arm(now_()); }

void FrameLoop::set_scale(float scale) {
  toolkit_.set_scale(scale);
  wake();
}

void FrameLoop::build() {
  if (toolkit_.prepare()) upload_fonts();
  window_.new_frame(pointer_held_);
  toolkit_.begin_frame();
  // Nothing of the app once its instance is gone: the window shows an empty frame.
  if (frames_ && update_) frames_(update_);
  toolkit_.end_frame();
}

void FrameLoop::upload_fonts() {
  Gl gl(*this);
  window_.upload_fonts();
  if (must_present_ < 1) must_present_ = 1;
}

void FrameLoop::arm(Time when) { window_.timer(schedule_.arm(when, now_(), shortest_)); }

}  // namespace gui
