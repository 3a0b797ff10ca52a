// The test host's signals. The sequence is reproducible sample for sample so that a receiver can
// check every frame bit for bit: for frame i (counted from 0, wrapping every 2^23 frames),
// with v = (i mod 2^23) * 2^-23,
//   left  = v - 0.5        right = 0.25 - v / 2
// Every value is exact in 32-bit float and distinct within one wrap. Pure functions.
#pragma once
#include <cmath>
#include <cstdint>

namespace host {

inline float sequence_left(std::uint64_t i) {
  const float v = static_cast<float>(i & 0x7FFFFF) * 0x1p-23f;
  return v - 0.5f;
}

inline float sequence_right(std::uint64_t i) {
  const float v = static_cast<float>(i & 0x7FFFFF) * 0x1p-23f;
  return 0.25f - v * 0.5f;
}

// A 440 Hz sine at half scale on the left, 660 Hz on the right.
inline float sine_left(std::uint64_t i, double rate) {
  return static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * static_cast<double>(i) / rate));
}
inline float sine_right(std::uint64_t i, double rate) {
  return static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 660.0 * static_cast<double>(i) / rate));
}

}  // namespace host
