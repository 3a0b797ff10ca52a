#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {

namespace {
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// A 24-bit little-endian two's-complement sample.
std::int32_t le24(const unsigned char* p) {
  const std::uint32_t u = p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16;
  return static_cast<std::int32_t>(u ^ 0x800000u) - 0x800000;
}

constexpr double kPi = 3.14159265358979323846;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}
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
  unsigned format = 0, channels = 0, bits = 0, block_align = 0;
  bool have_format = false;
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
      block_align = le16(&f[body + 12]);
      bits = le16(&f[body + 14]);
      if (format == 0xFFFE && size >= 26) format = le16(&f[body + 24]);  // extensible: the sub-format
      have_format = true;
    } else if (std::memcmp(&f[at], "data", 4) == 0) {
      const bool pcm16 = format == 1 && bits == 16, pcm24 = format == 1 && bits == 24,
                 float32 = format == 3 && bits == 32;
      if (!have_format) {
        error = "the data chunk comes before the fmt chunk";
        return std::nullopt;
      }
      if ((!pcm16 && !pcm24 && !float32) || channels < 1 || channels > 2) {
        error = "only 16-bit or 24-bit PCM or 32-bit float, mono or stereo (this file: format " +
                std::to_string(format) + ", " + std::to_string(bits) + " bits, " + std::to_string(channels) +
                " channels)";
        return std::nullopt;
      }
      if (out.rate < 1000 || out.rate > 768000) {
        error = "a sample rate of " + std::to_string(out.rate) + " Hz cannot be played";
        return std::nullopt;
      }
      const std::size_t bytes = bits / 8, frame = bytes * channels, frames = size / frame;
      if (block_align != frame) {
        error = "the fmt chunk's block size does not match its sample size";
        return std::nullopt;
      }
      out.bits = bits;
      out.left.reserve(frames);
      out.right.reserve(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        float v[2];
        for (unsigned ch = 0; ch < channels; ++ch) {
          const unsigned char* p = &f[body + i * frame + ch * bytes];
          if (pcm16) {
            v[ch] = static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
          } else if (pcm24) {
            v[ch] = static_cast<float>(le24(p)) / 8388608.0f;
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

unsigned play_rate(unsigned file_rate, double asked, std::string& note) {
  note.clear();
  if (!(asked > 0)) return file_rate;
  const auto rate = static_cast<unsigned>(std::lround(asked));
  if (rate != file_rate) {
    note = "the file is at " + std::to_string(file_rate) + " Hz; resampled to " + std::to_string(rate) + " Hz";
  }
  return rate;
}

WavData resample(const WavData& in, unsigned rate) {
  if (rate == in.rate || in.rate == 0 || rate == 0) return in;
  WavData out;
  out.rate = rate;
  out.bits = in.bits;
  const double step = static_cast<double>(in.rate) / rate;  // input frames per output frame
  const double cutoff = 0.95 * std::min(1.0, 1.0 / step);   // of the input's Nyquist
  const int half = static_cast<int>(std::ceil(32 / cutoff));
  // The Kaiser window, tabulated once: evaluating it per tap would dominate the run time.
  constexpr int kTable = 4096;
  const double beta = 8.0, norm = bessel_i0(beta);
  std::vector<double> window(kTable + 2);
  for (int i = 0; i <= kTable + 1; ++i) {
    const double r = std::min(1.0, static_cast<double>(i) / kTable);
    window[static_cast<std::size_t>(i)] = bessel_i0(beta * std::sqrt(1 - r * r)) / norm;
  }
  const std::size_t frames = static_cast<std::size_t>(std::floor(static_cast<double>(in.left.size()) / step));
  out.left.resize(frames);
  out.right.resize(frames);
  const long long n_in = static_cast<long long>(in.left.size());
  for (std::size_t j = 0; j < frames; ++j) {
    const double pos = static_cast<double>(j) * step;
    const long long centre = static_cast<long long>(std::floor(pos));
    double l = 0, r = 0, sum_w = 0;
    for (int k = -half; k <= half; ++k) {
      const double u = static_cast<double>(centre + k) - pos;  // distance in input frames
      const double at = std::abs(u) / (half + 1) * kTable;
      if (at >= kTable) continue;
      const int a = static_cast<int>(at);
      const double win = window[static_cast<std::size_t>(a)] +
                         (at - a) * (window[static_cast<std::size_t>(a) + 1] - window[static_cast<std::size_t>(a)]);
      const double x = kPi * cutoff * u;
      const double w = (u == 0 ? 1 : std::sin(x) / x) * win;
      sum_w += w;
      const long long i = centre + k;
      if (i < 0 || i >= n_in) continue;  // silence outside the file
      l += w * in.left[static_cast<std::size_t>(i)];
      r += w * in.right[static_cast<std::size_t>(i)];
    }
    // Unity gain at DC whatever the kernel's truncation.
    out.left[j] = static_cast<float>(l / sum_w);
    out.right[j] = static_cast<float>(r / sum_w);
  }
  return out;
}

}  // namespace host
