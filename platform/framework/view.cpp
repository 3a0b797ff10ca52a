// The editor view a host hosts: a thin adapter that opens the instance's editor window in the
// host's window and answers the host's questions about size and scale. It holds its instance
// only weakly, so a view that outlives the instance answers kResultFalse and never touches
// freed state. It calls into the window only with the editor mutex released, so the window's
// frames, and a host calling back into the view from inside the window, never wait on it.
// Every failure is a result code; nothing is thrown across the host boundary.
#include "view.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "com_object.h"
#include "platform/sys/diag.h"
#include "platform/sys/thread_role.h"
#include "platform/vst3/view.h"

namespace framework {

namespace {

using namespace vst3;

void error_event(std::string_view target, const char* what, const std::string& cause) {
  if (!sys::diag::enabled()) return;
  const std::string text = std::string(what) + cause;
  sys::diag::emit(sys::diag::Level::Error, target, text);
}

int32 physical(float logical, float scale) { return physical_size(logical, scale); }

struct Extent {
  std::int64_t width, height;
  bool positive() const { return width > 0 && height > 0; }
};

Extent extent(const ViewRect& r) { return {std::int64_t{r.right} - r.left, std::int64_t{r.bottom} - r.top}; }

// FUnknown is answered through IPlugView, listed first.
class EditorView final : public ComObject<IPlugView, IPlugViewContentScaleSupport> {
 public:
  EditorView(std::weak_ptr<EditorSlot> slot, std::string_view diag_target)
      : slot_(std::move(slot)), diag_target_(diag_target) {}
  ~EditorView() noexcept override {
    // A host that lets the view go without removed: the window it opened goes with it.
    if (const std::shared_ptr<EditorSlot> slot = slot_.lock()) slot->close_window(this);
    if (frame_ != nullptr) frame_->release();
  }

  tresult isPlatformTypeSupported(FIDString type) noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    return supported(*call, type) ? kResultOk : kResultFalse;
  }

  tresult attached(void* parent, FIDString type) noexcept override {
    // The host's GUI thread, by contract: the window's frames and the editor run on it.
    sys::set_thread_role(sys::ThreadRole::Gui);
    Call call(slot_);
    if (!call) return kResultFalse;
    if (parent == nullptr || !supported(*call, type)) return kInvalidArgument;
    // A window whose native window went with the host's is no longer open: it makes room.
    if (const std::shared_ptr<EditorWindow> open = call->window(); open && !open->alive()) call->close_window();
    if (!call->begin_open()) return kResultFalse;
    float scale = scale_ ? *scale_ : call->editor->display_scale(parent);
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
    OpenError error;
    std::unique_ptr<EditorWindow> window =
        call->editor->open(parent, type, physical(logical_width(*call), scale), physical(logical_height(*call), scale),
                           scale, frame_access(slot_), HostContext{frame_, factory_host_context()}, error);
    const bool opened = window != nullptr;
    call->end_open(std::move(window), this);
    if (!opened) {
      error_event(diag_target_,
                  error.stage == OpenError::Stage::Show ? "Failed to show editor: " : "Failed to create editor: ",
                  error.cause);
      return kResultFalse;
    }
    return kResultOk;
  }

  tresult removed() noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    return call->close_window() ? kResultOk : kResultFalse;
  }

  tresult onWheel(float) noexcept override { return kNotImplemented; }
  tresult onFocus(TBool) noexcept override { return kNotImplemented; }

  // Keys go on to the window, and the answer always leaves them to the host too.
  tresult onKeyDown(char16, int16 key_code, int16) noexcept override { return pass_key(key_code, true); }
  tresult onKeyUp(char16, int16 key_code, int16) noexcept override { return pass_key(key_code, false); }

  tresult getSize(ViewRect* size) noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    if (size == nullptr) return kInvalidArgument;
    const float scale = scale_in_effect(*call);
    *size = {0, 0, physical(logical_width(*call), scale), physical(logical_height(*call), scale)};
    return kResultOk;
  }

  tresult onSize(ViewRect* size) noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    if (size == nullptr) return kInvalidArgument;
    const auto [width, height] = extent(*size);
    const std::shared_ptr<EditorWindow> window = open_window(*call);
    if (!extent(*size).positive() || width > 2147483647 || height > 2147483647 || window == nullptr)
      return kResultFalse;
    std::string cause;
    if (!window->resize(static_cast<int>(width), static_cast<int>(height), cause)) {
      char what[64];
      std::snprintf(what, sizeof what, "Failed to resize window to %lldx%lld: ", static_cast<long long>(width),
                    static_cast<long long>(height));
      error_event(diag_target_, what, cause);
      return kResultFalse;
    }
    return kResultOk;
  }

  tresult setFrame(IPlugFrame* frame) noexcept override {
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    return slot_.expired() ? kResultFalse : kResultOk;
  }

  tresult canResize() noexcept override { return kResultFalse; }

  tresult checkSizeConstraint(ViewRect* rect) noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    if (rect == nullptr) return kInvalidArgument;
    const std::shared_ptr<EditorWindow> window = open_window(*call);
    if (!extent(*rect).positive() || window == nullptr) return kResultFalse;
    rect->right = static_cast<int32>(std::int64_t{rect->left} + window->width());
    rect->bottom = static_cast<int32>(std::int64_t{rect->top} + window->height());
    return kResultOk;
  }

  tresult setContentScaleFactor(ScaleFactor factor) noexcept override {
    Call call(slot_);
    if (!call) return kResultFalse;
    const std::shared_ptr<EditorWindow> window = open_window(*call);
    if (!(factor > 0.0f) || !std::isfinite(factor) || window == nullptr) return kResultFalse;
    std::string cause;
    if (!window->set_scale(factor, physical(logical_width(*call), factor), physical(logical_height(*call), factor),
                           cause)) {
      error_event(diag_target_, "Failed to set suggested scale factor: ", cause);
      return kResultFalse;
    }
    scale_ = factor;
    return kResultOk;
  }

 private:
  // The instance's slot, kept for one host call; false when the instance is gone.
  class Call {
   public:
    explicit Call(const std::weak_ptr<EditorSlot>& weak) : slot_(weak.lock()) {}
    explicit operator bool() const { return slot_ != nullptr; }
    EditorSlot* operator->() const { return slot_.get(); }
    EditorSlot& operator*() const { return *slot_; }

   private:
    std::shared_ptr<EditorSlot> slot_;
  };

  static FrameAccess frame_access(std::weak_ptr<EditorSlot> weak) {
    return [weak = std::move(weak)](const std::function<void()>& update) {
      const std::shared_ptr<EditorSlot> slot = weak.lock();
      if (!slot) return false;
      std::lock_guard<std::mutex> lock(slot->mutex);
      update();
      return true;
    };
  }

  // The window that is open for this call, or null.
  static std::shared_ptr<EditorWindow> open_window(EditorSlot& slot) {
    std::shared_ptr<EditorWindow> window = slot.window();
    return window && window->alive() ? window : nullptr;
  }

  static bool supported(const EditorSlot& slot, FIDString type) {
    return type != nullptr && slot.editor != nullptr && slot.editor->supports(type);
  }
  static float logical_width(const EditorSlot& slot) { return slot.editor ? slot.editor->logical_size().width : 0.0f; }
  static float logical_height(const EditorSlot& slot) {
    return slot.editor ? slot.editor->logical_size().height : 0.0f;
  }

  float scale_in_effect(EditorSlot& slot) const {
    if (scale_) return *scale_;
    if (const std::shared_ptr<EditorWindow> window = open_window(slot)) {
      const float display = window->display_scale();
      if (display > 0.0f && std::isfinite(display)) return display;
    }
    return 1.0f;
  }

  tresult pass_key(int16 key_code, bool down) {
    Call call(slot_);
    if (!call || key_code < VKEY_FIRST_CODE || key_code > VKEY_LAST_CODE) return kResultFalse;
    if (const std::shared_ptr<EditorWindow> window = open_window(*call)) window->key(key_code, down);
    return kResultFalse;
  }

  std::weak_ptr<EditorSlot> slot_;
  std::string_view diag_target_;
  IPlugFrame* frame_ = nullptr;
  std::optional<float> scale_;  // the factor last accepted
};

}  // namespace

// A ViewRect edge is a signed 32-bit number, so that is the ceiling rather than 2^32 - 1.
std::int32_t physical_size(float logical, float scale) {
  const double size = std::round(static_cast<double>(logical) * static_cast<double>(scale));
  if (!(size > 0.0)) return 0;
  if (size >= 2147483647.0) return 2147483647;
  return static_cast<std::int32_t>(size);
}

IPlugView* create_editor_view(std::weak_ptr<EditorSlot> slot, std::string_view diag_target) {
  return new EditorView(std::move(slot), diag_target);
}

}  // namespace framework
