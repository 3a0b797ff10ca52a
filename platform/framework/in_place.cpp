#include "in_place.h"

#include <cstring>

namespace framework {

namespace {

const vst3::AudioBusBuffers* main_bus(const vst3::AudioBusBuffers* buses, vst3::int32 count) {
  return buses && count > 0 ? &buses[0] : nullptr;
}

// The sample pointer of channel c, or null where the host gave none.
void* channel(const vst3::AudioBusBuffers* bus, vst3::int32 c) {
  if (!bus || !bus->channelBuffers32 || c >= bus->numChannels) return nullptr;
  return bus->channelBuffers32[c];
}

}  // namespace

StereoView prepare_in_place(vst3::ProcessData& data) noexcept {
  const std::size_t n = data.numSamples > 0 ? static_cast<std::size_t>(data.numSamples) : 0;
  std::size_t sample_size;
  if (data.symbolicSampleSize == vst3::kSample32) sample_size = sizeof(float);
  else if (data.symbolicSampleSize == vst3::kSample64) sample_size = sizeof(double);
  else return {};  // an unknown sample size: no buffer layout to rely on

  const vst3::AudioBusBuffers* in = main_bus(data.inputs, data.numInputs);
  vst3::AudioBusBuffers* out = data.outputs && data.numOutputs > 0 ? &data.outputs[0] : nullptr;

  if (out && out->channelBuffers32) {
    vst3::uint64 silence = 0;
    for (vst3::int32 c = 0; c < out->numChannels; ++c) {
      void* dst = out->channelBuffers32[c];
      if (!dst) continue;
      const void* src = channel(in, c);
      const vst3::uint64 bit = c < 64 ? vst3::uint64{1} << c : 0;
      if (src) {
        if (src != dst) std::memmove(dst, src, n * sample_size);
        silence |= in->silenceFlags & bit;
      } else {
        std::memset(dst, 0, n * sample_size);
        silence |= bit;
      }
    }
    out->silenceFlags = silence;
  }

  if (sample_size != sizeof(float)) return {};
  const vst3::AudioBusBuffers* bus = out && out->numChannels >= 2 ? out : in;
  if (!bus || bus->numChannels < 2) return {};
  StereoView view;
  if (const auto* l = static_cast<const float*>(channel(bus, 0))) view.left = {l, n};
  if (const auto* r = static_cast<const float*>(channel(bus, 1))) view.right = {r, n};
  return view;
}

}  // namespace framework
