#include "wav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {

namespace {
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

std::optional<WavData> read_wav(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  const std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return std::nullopt;
  }
  unsigned format = 0, channels = 0, bits = 0;
  WavData out;
  std::size_t at = 12;
  while (at + 8 <= f.size()) {
    const std::uint32_t size = le32(&f[at + 4]);
    const std::size_t body = at + 8;
    if (size > f.size() - body) break;
    if (std::memcmp(&f[at], "fmt ", 4) == 0 && size >= 16) {
      format = le16(&f[body]);
      channels = le16(&f[body + 2]);
      out.rate = le32(&f[body + 4]);
      bits = le16(&f[body + 14]);
      if (format == 0xFFFE && size >= 26) format = le16(&f[body + 24]);  // extensible: the sub-format
    } else if (std::memcmp(&f[at], "data", 4) == 0) {
      const bool pcm16 = format == 1 && bits == 16, float32 = format == 3 && bits == 32;
      if ((!pcm16 && !float32) || channels < 1 || channels > 2) {
        error = "only 16-bit PCM or 32-bit float, mono or stereo";
        return std::nullopt;
      }
      const std::size_t bytes = bits / 8, frame = bytes * channels, frames = size / frame;
      for (std::size_t i = 0; i < frames; ++i) {
        float v[2];
        for (unsigned ch = 0; ch < channels; ++ch) {
          const unsigned char* p = &f[body + i * frame + ch * bytes];
          if (pcm16) {
            v[ch] = static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
          } else {
            const std::uint32_t u = le32(p);
            std::memcpy(&v[ch], &u, 4);
          }
        }
        out.left.push_back(v[0]);
        out.right.push_back(channels == 2 ? v[1] : v[0]);
      }
      return out;
    }
    at = body + size + (size & 1);
  }
  error = "no data chunk";
  return std::nullopt;
}

}  // namespace host
