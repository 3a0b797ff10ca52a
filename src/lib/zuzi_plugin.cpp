// The plug-in object's operations. initialize runs on the activating thread, process on the
// audio thread; neither ever writes the audio.
#include "zuzi_plugin.h"

#include <cmath>
#include <limits>

#include "capture.h"
#include "src/editor/editor.h"

namespace zuzi {

BufferConfig buffer_config(const framework::AudioSetup& setup) noexcept {
  BufferConfig config;
  const double rate = setup.sample_rate;
  // Past halfway between the largest float and 2^128 the nearest float is infinity; converting
  // such a double directly would be undefined.
  constexpr double overflow = 0x1.ffffffp127;
  config.sample_rate = std::isnan(rate)    ? std::numeric_limits<float>::quiet_NaN()
                       : rate >= overflow  ? std::numeric_limits<float>::infinity()
                       : rate <= -overflow ? -std::numeric_limits<float>::infinity()
                                           : static_cast<float>(rate);
  config.mode = setup.mode;
  config.max_block = setup.max_block;
  return config;
}

ZuziPlugin::ZuziPlugin(BridgeLink::StartThread start) : params_(framework::ParamSet::empty()) {
  bridge_.emplace(start);
  offline_ = false;
}

ZuziPlugin::~ZuziPlugin() {
  params_.reset();
  bridge_.reset();  // sets shutdown and joins the bridge thread
}

std::unique_ptr<framework::Editor> ZuziPlugin::create_editor() { return make_editor(share_session()); }

void ZuziPlugin::initialize(const BufferConfig& config) noexcept {
  offline_ = config.mode == ProcessMode::Offline;
  bridge_->state()->sample_rate.store(whole_hertz(config.sample_rate), std::memory_order_relaxed);
}

void ZuziPlugin::process(const AudioBlock& block) noexcept {
  capture_block(offline_, *bridge_->state(), bridge_->producer(), block);
}

}  // namespace zuzi
