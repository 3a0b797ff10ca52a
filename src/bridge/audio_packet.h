// The bytes of one AudioPacket: the sample rate, then the frames, all little-endian. Pure.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "src/session/frame_ring.h"

namespace zuzi {

inline constexpr std::size_t audio_packet_size(std::size_t frames) { return 4 + 8 * frames; }

// 4 + 8n bytes for n frames (n up to 2048), allocated once at that size.
std::vector<std::uint8_t> encode_audio_packet(std::uint32_t sample_rate, std::span<const StereoFrame> frames);

// The same bytes into `into`, which holds exactly audio_packet_size(frames.size()) bytes.
void encode_audio_packet(std::uint32_t sample_rate, std::span<const StereoFrame> frames, std::span<std::uint8_t> into);

}  // namespace zuzi
