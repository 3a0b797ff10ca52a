// The plug-in object of one instance: what the framework constructs, activates, feeds audio
// blocks and tears down. process() runs on the host's audio thread: no allocation, no lock,
// no system call, no logging, and it never writes the audio.
#pragma once
#include <memory>
#include <optional>

#include "audio_config.h"
#include "bridge_link.h"
#include "platform/framework/editor_slot.h"
#include "platform/framework/param_set.h"

namespace zuzi {

class ZuziPlugin {
 public:
  explicit ZuziPlugin(BridgeLink::StartThread start = sys::start_named_thread);
  ~ZuziPlugin();
  ZuziPlugin(const ZuziPlugin&) = delete;
  ZuziPlugin& operator=(const ZuziPlugin&) = delete;

  std::shared_ptr<const framework::ParamSet> params() const { return params_; }
  // A further owner of the session record, for the editor.
  SharedSession share_session() const { return bridge_->state(); }
  // The editor hook: asked once, right after construction, before any window exists.
  std::unique_ptr<framework::EditorApp> create_editor() const;

  void initialize(const BufferConfig& config) noexcept;
  void reset() noexcept {}
  void deactivate() noexcept {}
  void process(const AudioBlock& block) noexcept;

 private:
  std::shared_ptr<const framework::ParamSet> params_;
  std::optional<BridgeLink> bridge_;
  bool offline_ = false;
};

}  // namespace zuzi
