// Reads a WAV file's samples for the test host's play mode: PCM 16-bit or 32-bit float, mono
// or stereo, as stereo float frames. File reading and parsing only; nothing else.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace host {

struct WavData {
  std::vector<float> left, right;
  unsigned rate = 0;
};

// Nothing (with a reason in error) when the file cannot be read or is in another format.
std::optional<WavData> read_wav(const std::string& path, std::string& error);

}  // namespace host
