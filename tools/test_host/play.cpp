#include "play.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "editor_host.h"
#include "instance_handle.h"
#include "module_loader.h"
#include "test_signal.h"
#include "wav.h"
#include "platform/sys/clock.h"

namespace host {

namespace {

#ifdef _WIN32
constexpr char CID[] = "tnaVirtSereoZuzi";
#else
constexpr char CID[] = "VantriStereoZuzi";
#endif

struct Tally {
  std::uint64_t blocks = 0, frames = 0, differing = 0;
};

// The audio thread: everything it touches is allocated before it starts.
void play_loop(vst3::IAudioProcessor* proc, const PlayOptions& o, const WavData* wav, std::atomic<bool>& stop,
               Tally& tally) {
  const std::size_t n = static_cast<std::size_t>(o.block);
  std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
  std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
  std::vector<float> reference[2] = {std::vector<float>(n), std::vector<float>(n)};
  float* in_ptrs[2];
  float* out_ptrs[2];
  vst3::AudioBusBuffers in_bus{}, out_bus{};
  in_bus.numChannels = out_bus.numChannels = 2;
  in_bus.channelBuffers32 = in_ptrs;
  out_bus.channelBuffers32 = out_ptrs;
  vst3::ProcessData data{};
  data.processMode = vst3::kRealtime;
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = o.block;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in_bus;
  data.outputs = &out_bus;

  const std::uint64_t limit = o.seconds > 0 ? static_cast<std::uint64_t>(o.seconds * o.rate) : ~std::uint64_t{0};
  const sys::Instant start = sys::now();
  // Puts each block's process call on the wall clock that a receiver stamps arrivals with.
  std::printf("play: audio starts at %lld us since the epoch\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()));
  std::uint64_t frame = 0;
  while (!stop.load(std::memory_order_relaxed) && frame < limit) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t i = frame + k;
      if (wav) {
        const std::size_t w = static_cast<std::size_t>(i % wav->left.size());
        in[0][k] = wav->left[w];
        in[1][k] = wav->right[w];
      } else if (o.signal == "sine") {
        in[0][k] = sine_left(i, o.rate);
        in[1][k] = sine_right(i, o.rate);
      } else {
        in[0][k] = sequence_left(i);
        in[1][k] = sequence_right(i);
      }
    }
    // Odd blocks run in place, even ones out of place; both must give the input back.
    const bool in_place = tally.blocks % 2 == 1;
    for (int ch = 0; ch < 2; ++ch) {
      std::memcpy(reference[ch].data(), in[ch].data(), n * sizeof(float));
      in_ptrs[ch] = in[ch].data();
      out_ptrs[ch] = in_place ? in[ch].data() : out[ch].data();
      if (!in_place) std::memset(out[ch].data(), 0xFF, n * sizeof(float));
    }
    const bool ok = proc->process(&data) == vst3::kResultOk &&
                    std::memcmp(out_ptrs[0], reference[0].data(), n * sizeof(float)) == 0 &&
                    std::memcmp(out_ptrs[1], reference[1].data(), n * sizeof(float)) == 0;
    if (!ok) ++tally.differing;
    ++tally.blocks;
    frame += n;
    tally.frames = frame;
    const auto due =
        start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * static_cast<double>(frame) / o.rate));
    const auto wait = due - sys::now();
    if (wait > std::chrono::nanoseconds(0)) sys::sleep_for(wait);
  }
  stop.store(true);
}

}  // namespace

int run_play(const PlayOptions& options) {
  PlayOptions o = options;
  if (o.block <= 0 || o.rate < 0 || !std::isfinite(o.rate)) {
    std::printf("play: the block size and rate must be positive\n");
    return 2;
  }
  WavData wav;
  if (!o.wav.empty()) {
    std::string error;
    auto w = read_wav(o.wav, error);
    if (!w || w->left.empty()) {
      std::printf("play: %s: %s\n", o.wav.c_str(), w ? "the WAV file has no frames" : error.c_str());
      return 2;
    }
    wav = std::move(*w);
    std::string note;
    const unsigned rate = play_rate(wav.rate, o.rate, note);
    if (!note.empty()) {
      std::printf("play: %s\n", note.c_str());
      wav = resample(wav, rate);
    }
    o.rate = rate;
  } else if (o.rate == 0) {
    o.rate = 48000.0;
  }
  Module module(o.bundle);
  if (!module.loaded() || !module.error().empty()) {
    std::printf("play: cannot load %s: %s\n", o.bundle.c_str(), module.error().c_str());
    return 1;
  }
  vst3::IPluginFactory* factory = module.factory();
  int code = 1;
  {
    InstanceHandle h(factory, CID);
    if (!h.ok()) {
      std::printf("play: createInstance failed\n");
    } else {
      h.component->initialize(nullptr);
      h.controller->initialize(nullptr);
      vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, o.block, o.rate};
      h.processor->setupProcessing(&setup);
      h.component->activateBus(vst3::kAudio, vst3::kInput, 0, 1);
      h.component->activateBus(vst3::kAudio, vst3::kOutput, 0, 1);
      h.component->setActive(1);
      h.processor->setProcessing(1);
      std::printf("play: %s at %.0f Hz, blocks of %d, %s\n", o.wav.empty() ? o.signal.c_str() : o.wav.c_str(), o.rate,
                  o.block, o.seconds > 0 ? (std::to_string(o.seconds) + " s").c_str() : "until stdin closes");
      std::fflush(stdout);

      std::atomic<bool> stop{false};
      Tally tally;
      std::thread audio(play_loop, h.processor, std::cref(o), o.wav.empty() ? nullptr : &wav, std::ref(stop),
                        std::ref(tally));
      bool windowed = o.editor && run_editor_window(h.controller, stop);
      if (!windowed) {
        // Without a length the run lasts until stdin closes: only the reader ends it then.
        std::thread reader;
        if (o.seconds <= 0)
          reader = std::thread([&stop] {
            while (std::fgetc(stdin) != EOF) {
            }
            stop.store(true);
          });
        audio.join();
        if (reader.joinable()) reader.join();
      }
      stop.store(true);
      if (audio.joinable()) audio.join();
      h.processor->setProcessing(0);
      h.component->setActive(0);
      h.controller->terminate();
      h.component->terminate();
      std::printf("play: %llu blocks, %llu frames: %s\n", static_cast<unsigned long long>(tally.blocks),
                  static_cast<unsigned long long>(tally.frames),
                  tally.blocks == 0      ? "no block was played"
                  : tally.differing == 0 ? "every output equals its input, bit for bit"
                                         : (std::to_string(tally.differing) + " blocks differed").c_str());
      code = tally.differing == 0 && tally.blocks > 0 ? 0 : 1;
    }
  }
  factory->release();
  return code;
}

}  // namespace host
