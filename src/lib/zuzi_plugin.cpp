// The plug-in object's operations. initialize runs on the activating thread, process on the
// audio thread; neither ever writes the audio.
#include "zuzi_plugin.h"

#include "capture.h"
#include "src/editor/editor.h"

namespace zuzi {

ZuziPlugin::ZuziPlugin(BridgeLink::StartThread start) : params_(framework::ParamSet::empty()) {
  bridge_.emplace(start);
  offline_ = false;
}

ZuziPlugin::~ZuziPlugin() {
  params_.reset();
  bridge_.reset();  // sets shutdown and joins the bridge thread
}

std::unique_ptr<framework::EditorApp> ZuziPlugin::create_editor() const {
  return std::make_unique<ZuziEditor>(share_session());
}

void ZuziPlugin::initialize(const BufferConfig& config) noexcept {
  offline_ = config.mode == ProcessMode::Offline;
  bridge_->state()->sample_rate.store(whole_hertz(config.sample_rate), std::memory_order_relaxed);
}

void ZuziPlugin::process(const AudioBlock& block) noexcept {
  capture_block(offline_, *bridge_->state(), bridge_->producer(), block);
}

}  // namespace zuzi
