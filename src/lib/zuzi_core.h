// Puts the plug-in object behind the framework's PluginCore: turns the host's processing setup
// into the plug-in's buffer configuration and forwards the serialised operations. process()
// runs on the audio thread: no allocation, no lock, no system call.
#pragma once
#include <memory>

#include "audio_config.h"
#include "zuzi_plugin.h"
#include "platform/framework/plugin_core.h"
#include "platform/framework/plugin_info.h"

namespace zuzi {

// The host's 64-bit rate to the nearest float, and its process mode (realtime, prefetch,
// offline; anything else counts as realtime).
BufferConfig buffer_config(const vst3::ProcessSetup& setup) noexcept;

class ZuziCore final : public framework::PluginCore {
 public:
  ZuziCore() = default;
  std::shared_ptr<const framework::ParamSet> params() const override { return plugin_.params(); }
  std::unique_ptr<framework::EditorApp> create_editor() override { return plugin_.create_editor(); }
  void initialize(const vst3::ProcessSetup& setup) noexcept override { plugin_.initialize(buffer_config(setup)); }
  void reset() noexcept override { plugin_.reset(); }
  void process(std::span<const float> left, std::span<const float> right) noexcept override {
    plugin_.process(AudioBlock{left, right});
  }
  void deactivate() noexcept override { plugin_.deactivate(); }

 private:
  ZuziPlugin plugin_;
};

// The descriptor as the framework reads it.
const framework::PluginInfo& plugin_info();

}  // namespace zuzi
