// Encodes an AudioPacket byte by byte, so the layout holds whatever the host's byte order.
#include "audio_packet.h"

#include <bit>

namespace zuzi {
namespace {

std::uint8_t* put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  return p;
}

}  // namespace

std::vector<std::uint8_t> encode_audio_packet(std::uint32_t sample_rate, std::span<const StereoFrame> frames) {
  std::vector<std::uint8_t> out(audio_packet_size(frames.size()));
  encode_audio_packet(sample_rate, frames, out);
  return out;
}

void encode_audio_packet(std::uint32_t sample_rate, std::span<const StereoFrame> frames, std::span<std::uint8_t> into) {
  std::uint8_t* p = put_u32(into.data(), sample_rate);
  for (const StereoFrame& f : frames) {
    p = put_u32(p, std::bit_cast<std::uint32_t>(f.left));
    p = put_u32(p, std::bit_cast<std::uint32_t>(f.right));
  }
}

}  // namespace zuzi
