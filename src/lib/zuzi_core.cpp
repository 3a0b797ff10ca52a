#include "zuzi_core.h"

#include <cmath>
#include <limits>

#include "descriptor.h"

namespace zuzi {

BufferConfig buffer_config(const vst3::ProcessSetup& setup) noexcept {
  BufferConfig config;
  const double rate = setup.sampleRate;
  // Past halfway between the largest float and 2^128 the nearest float is infinity; converting
  // such a double directly would be undefined.
  constexpr double overflow = 0x1.ffffffp127;
  config.sample_rate = std::isnan(rate)   ? std::numeric_limits<float>::quiet_NaN()
                       : rate >= overflow  ? std::numeric_limits<float>::infinity()
                       : rate <= -overflow ? -std::numeric_limits<float>::infinity()
                                           : static_cast<float>(rate);
  config.mode = setup.processMode == vst3::kPrefetch  ? ProcessMode::Buffered
                : setup.processMode == vst3::kOffline ? ProcessMode::Offline
                                                      : ProcessMode::Realtime;
  config.max_block = setup.maxSamplesPerBlock;
  return config;
}

namespace {

std::unique_ptr<framework::PluginCore> make_core() { return std::make_unique<ZuziCore>(); }

}  // namespace

const framework::PluginInfo& plugin_info() {
  static const framework::PluginInfo info{
      descriptor::NAME,        descriptor::VENDOR, descriptor::VERSION,
      descriptor::URL,         descriptor::EMAIL,  descriptor::SDK_VERSION,
      vst3::class_uid(descriptor::CLASS_ID), descriptor::SUBCATEGORY_WORDS, make_core,
  };
  return info;
}

}  // namespace zuzi
