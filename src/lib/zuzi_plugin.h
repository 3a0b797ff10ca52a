// The plug-in object of one instance: what the framework constructs, activates, feeds audio
// blocks and tears down. process() runs on the host's audio thread: no allocation, no lock,
// no system call, no logging, and it never writes the audio.
#pragma once
#include <memory>
#include <optional>

#include "audio_config.h"
#include "bridge_link.h"
#include "platform/framework/plugin.h"

namespace zuzi {

// The host's 64-bit rate to the nearest float; mode and block size as they are.
BufferConfig buffer_config(const framework::AudioSetup& setup) noexcept;

class ZuziPlugin final : public framework::Plugin {
 public:
  explicit ZuziPlugin(BridgeLink::StartThread start = sys::start_named_thread);
  ~ZuziPlugin() override;
  ZuziPlugin(const ZuziPlugin&) = delete;
  ZuziPlugin& operator=(const ZuziPlugin&) = delete;

  std::shared_ptr<const framework::ParamSet> params() const override { return params_; }
  // The editor hook: asked once, right after construction, before any window exists.
  std::unique_ptr<framework::Editor> create_editor() override;
  // A further owner of the session record, for the editor.
  SharedSession share_session() const { return bridge_->state(); }

  void initialize(const framework::AudioSetup& setup) noexcept override { initialize(buffer_config(setup)); }
  void initialize(const BufferConfig& config) noexcept;
  void reset() noexcept override {}
  void deactivate() noexcept override {}
  void process(std::span<const float> left, std::span<const float> right) noexcept override {
    process(AudioBlock{left, right});
  }
  void process(const AudioBlock& block) noexcept;

 private:
  std::shared_ptr<const framework::ParamSet> params_;
  std::optional<BridgeLink> bridge_;
  bool offline_ = false;
};

}  // namespace zuzi
