// The bytes of one AudioPacket: the sample rate, then the frames, all little-endian. Pure.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "src/session/frame_ring.h"

namespace zuzi {

// 4 + 8n bytes for n frames (n up to 2048), allocated once at that size.
std::vector<std::uint8_t> encode_audio_packet(std::uint32_t sample_rate, std::span<const StereoFrame> frames);

}  // namespace zuzi
