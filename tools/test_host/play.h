// The test host's play mode: activates one instance and runs process in real time on an audio
// thread of its own, at the given rate and block size, playing a test signal or a WAV file, and
// checks every block's output against its input bit for bit.
#pragma once
#include <string>

namespace host {

struct PlayOptions {
  std::string bundle;
  double rate = 0.0;  // 0: the WAV file's rate, or 48000 for a test signal
  int block = 256;
  double seconds = 0.0;             // 0: until stdin closes
  std::string signal = "sequence";  // "sequence" or "sine"
  std::string wav;                  // a WAV file instead of a signal (looped), from the current folder
  bool editor = false;
};

// The process exit code: 0 when every block came back unchanged.
int run_play(const PlayOptions& options);

}  // namespace host
