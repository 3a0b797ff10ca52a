// Reads a WAV file's samples for the test host's play mode: PCM 16-bit or 24-bit or 32-bit
// float, mono or stereo, as stereo float frames, and converts them to another rate. File reading,
// parsing and rate conversion only; nothing else.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace host {

struct WavData {
  std::vector<float> left, right;
  unsigned rate = 0;
  unsigned bits = 0;  // 16 or 24 (PCM), 32 (float)
};

// Nothing (with a reason in error) when the file cannot be read or is in another format.
std::optional<WavData> read_wav(const std::string& path, std::string& error);

// The same sound at `rate` frames per second: windowed-sinc interpolation, its cutoff below the
// lower of the two rates' Nyquist so that nothing folds back. Frames at the input's rate pass
// unchanged.
WavData resample(const WavData& in, unsigned rate);

// The rate to play a file at: the file's own when none was asked for, else the one asked for.
// `note` says what happens when the two differ, for the user to read; empty when they agree.
unsigned play_rate(unsigned file_rate, double asked, std::string& note);

}  // namespace host
