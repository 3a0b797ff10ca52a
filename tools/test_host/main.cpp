// A small VST3 host for tests. It loads the bundle with LoadLibrary or dlopen and drives it as a
// DAW does. Usage:
//   zuzi_test_host --self-test BUNDLE [GoogleTest flags, e.g. --gtest_filter=StateTest.*]
//       the module cases of tests/module (the same ones module_tests runs): the fixed answers,
//       the state cases and the bit-exact process cases; exit 0 only if every case passes.
//   zuzi_test_host --play BUNDLE [--rate HZ] [--block N] [--seconds S] [--signal sequence|sine]
//                  [--wav FILE] [--editor]
//       --rate defaults to the WAV file's own rate (a file at another rate is resampled, and the
//       host says so), or to 48000 for a test signal. 16-bit or 24-bit PCM or 32-bit float WAV;
//       a relative FILE is read from the current folder.
//       one activated instance processing in real time on its own audio thread, for S seconds or
//       (without --seconds) until stdin closes; every block's output is checked against its
//       input. "sequence" is reproducible frame by frame (see test_signal.h).
//       --editor: a top-level window; when createView gives a view, getSize, setFrame and
//       attached(window, "HWND" on Windows, "X11EmbedWindowID" on Linux, where the host serves
//       IRunLoop through the frame), with the window's events handled on the main thread while
//       the audio runs on its own; closing the window (on Linux also stdin closing) ends the
//       run, then removed() is called.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "play.h"
#include "tests/module/module_cases.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zuzi_test_host --self-test BUNDLE [GoogleTest flags]\n"
               "       zuzi_test_host --play BUNDLE [--rate HZ] [--block N] [--seconds S]\n"
               "                      [--signal sequence|sine] [--wav FILE] [--editor]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (mode == "--self-test") {
    // GoogleTest sees the program name and whatever follows the bundle.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 3, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return module_tests::run(count, args.data(), argv[2]);
  }
  if (mode != "--play") return usage();
  host::PlayOptions o;
  o.bundle = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--editor") o.editor = true;
    else if (a == "--rate" && has_value) o.rate = std::atof(argv[++i]);
    else if (a == "--block" && has_value) o.block = std::atoi(argv[++i]);
    else if (a == "--seconds" && has_value) o.seconds = std::atof(argv[++i]);
    else if (a == "--signal" && has_value) o.signal = argv[++i];
    else if (a == "--wav" && has_value) o.wav = argv[++i];
    else return usage();
  }
  if (o.signal != "sequence" && o.signal != "sine") return usage();
  return host::run_play(o);
}
