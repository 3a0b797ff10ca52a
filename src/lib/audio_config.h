// What the plug-in object makes of the framework's setup at activation, and each audio block.
#pragma once
#include <cstdint>
#include <span>

#include "platform/framework/plugin.h"

namespace zuzi {

using ProcessMode = framework::ProcessMode;

// The host's most recent setupProcessing before an activation.
struct BufferConfig {
  float sample_rate = 0.0f;  // the host's 64-bit rate rounded to the nearest float
  ProcessMode mode = ProcessMode::Realtime;
  std::int32_t max_block = 0;  // not used by the plug-in
};

// One block, already in place (the output is the input). A channel the host gave no data for
// is an empty span, never a null pointer with a length.
struct AudioBlock {
  std::span<const float> left;
  std::span<const float> right;
};

// Whole hertz by truncation toward zero, saturating: NaN and negatives give 0, anything above
// the largest float below 2^32 gives 4294967295.
constexpr std::uint32_t whole_hertz(float rate) {
  if (!(rate >= 0.0f)) return 0;
  if (rate > 4294967040.0f) return 4294967295u;
  return static_cast<std::uint32_t>(rate);
}

}  // namespace zuzi
