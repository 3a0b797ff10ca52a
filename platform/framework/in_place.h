// Makes the host's output buffers hold the input before the plug-in sees the block: copies
// each channel whose input and output pointers differ, silences an output channel the host gave
// no input for, and carries the silence flags across. Runs on the audio thread: no allocation,
// no lock, no system call; it never writes an input buffer.
#pragma once
#include <span>

#include "platform/vst3/processor.h"

namespace framework {

// The main bus as the plug-in reads it after the copy: channel 0 and 1 of the output where the
// host gave them, else of the input; empty where neither has data or the bus is not stereo.
struct StereoView {
  std::span<const float> left;
  std::span<const float> right;
};

StereoView prepare_in_place(vst3::ProcessData& data) noexcept;

}  // namespace framework
