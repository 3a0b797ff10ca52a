// The audio processor: speaker arrangements, sample sizes and latency, and process itself, which
// must give every block's input back bit for bit whatever the buffers look like.
#include <string>
#include <thread>
#include <vector>

#include "module_fixture.h"

namespace module_tests {
namespace {

using ProcessorTest = InitializedTest;

TEST_F(ProcessorTest, OnlyStereoArrangementsAreTaken) {
  struct Row {
    const char* name;
    std::vector<SpeakerArrangement> ins, outs;
    int32 num_ins, num_outs;
    bool null_arrays;
    tresult want;
  };
  const Row rows[] = {
      {"stereo/stereo", {0x3}, {0x3}, 1, 1, false, OK},
      {"mono/mono", {0x80000}, {0x80000}, 1, 1, false, FALSE_},
      {"two stereo inputs", {0x3, 0x3}, {0x3}, 2, 1, false, FALSE_},
      {"stereo/mono", {0x3}, {0x80000}, 1, 1, false, FALSE_},
      {"left+centre pairs", {0x5}, {0x5}, 1, 1, false, OK},
      {"negative count", {0x3}, {0x3}, -1, 1, false, INVALID},
      {"null arrays", {}, {}, 1, 1, true, INVALID},
  };
  for (Row a : rows) {
    SCOPED_TRACE(a.name);
    SpeakerArrangement* ins = a.null_arrays ? nullptr : a.ins.data();
    SpeakerArrangement* outs = a.null_arrays ? nullptr : a.outs.data();
    EXPECT_EQ(proc->setBusArrangements(ins, a.num_ins, outs, a.num_outs), a.want);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(proc->getBusArrangement(kOutput, 0, &arr), OK);
    EXPECT_EQ(arr, 0x3u) << "the layout stays stereo";
  }
  SpeakerArrangement arr = 0;
  EXPECT_EQ(proc->getBusArrangement(kInput, 0, &arr), OK);
  EXPECT_EQ(arr, 0x3u) << "input 0 is kStereo";
  EXPECT_EQ(proc->getBusArrangement(kInput, 1, &arr), INVALID);
  EXPECT_EQ(proc->getBusArrangement(kOutput, 0, nullptr), INVALID);
}

TEST_F(ProcessorTest, SampleSizesLatencyAndContext) {
  EXPECT_EQ(proc->canProcessSampleSize(0), OK) << "32-bit";
  EXPECT_EQ(proc->canProcessSampleSize(1), FALSE_) << "64-bit";
  EXPECT_EQ(proc->getLatencySamples(), 0u);
  EXPECT_EQ(proc->getTailSamples(), 0u);
  auto* req = host::query<IProcessContextRequirements>(comp);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->getProcessContextRequirements(), 1244u);
  req->release();
}

using ProcessTest = InstanceTest;

// Without any setActive the audio still passes through.
TEST_F(ProcessTest, BeforeSetActiveTheAudioPasses) {
  Block b(256, 0, false);
  EXPECT_EQ(proc->process(&b.data), OK);
  EXPECT_TRUE(b.passes(0, 0));
  EXPECT_TRUE(b.passes(1, 0));
}

TEST_F(ProcessTest, EveryBufferLayoutIsBitExact) {
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  proc->setupProcessing(&setup);
  comp->setActive(1);
  proc->setProcessing(1);

  enum Layout { Normal, NullInCh1, NullOutCh0, NullInArray, ZeroChannels, NoBuses, MonoIn };
  struct Case {
    const char* name;
    int32 samples;
    bool in_place;
    Layout layout;
    uint64 silence;
  };
  const Case cases[] = {
      {"out of place, 512", 512, false, Normal, 0},
      {"in place, 512", 512, true, Normal, 0},
      {"1 sample", 1, false, Normal, 0},
      {"7 samples", 7, true, Normal, 0},
      {"511 samples", 511, false, Normal, 0},
      {"longer than announced, 4096", 4096, false, Normal, 0},
      {"longer than announced in place, 1500", 1500, true, Normal, 0},
      {"0 samples", 0, false, Normal, 0},
      {"null input channel 1", 256, false, NullInCh1, 0},
      {"null output channel 0", 256, false, NullOutCh0, 0},
      {"null input channel array", 256, false, NullInArray, 0},
      {"zero channels", 256, false, ZeroChannels, 0},
      {"no buses, 0 samples", 0, false, NoBuses, 0},
      {"no buses, 64 samples", 64, false, NoBuses, 0},
      {"mono input", 128, false, MonoIn, 0},
      {"silence flags set", 128, false, Normal, 0x3},
  };
  // The blocks continue one another, as they would on one activation in a DAW.
  std::uint64_t start = 1000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Block b(k.samples, start, k.in_place);
    b.in_bus.silenceFlags = k.silence;
    bool check_ch[2] = {true, true};
    switch (k.layout) {
      case Normal: break;
      case NullInCh1:
        b.in_ptrs[1] = nullptr;
        check_ch[1] = false;
        break;
      case NullOutCh0:
        b.out_ptrs[0] = nullptr;
        check_ch[0] = false;
        break;
      case NullInArray:
        b.in_bus.channelBuffers32 = nullptr;
        check_ch[0] = check_ch[1] = false;
        break;
      case ZeroChannels:
        b.in_bus.numChannels = b.out_bus.numChannels = 0;
        check_ch[0] = check_ch[1] = false;
        break;
      case NoBuses:
        b.data.numInputs = b.data.numOutputs = 0;
        b.data.inputs = b.data.outputs = nullptr;
        check_ch[0] = check_ch[1] = false;
        break;
      case MonoIn:
        b.in_bus.numChannels = 1;
        check_ch[1] = false;
        break;
    }
    EXPECT_EQ(proc->process(&b.data), OK);
    for (int ch = 0; ch < 2; ++ch) {
      if (check_ch[ch]) {
        EXPECT_TRUE(b.passes(ch, start)) << "channel " << ch << " bit-exact";
      }
    }
    // Wherever the host gave no input, the input buffers it did give stay untouched.
    if (!k.in_place) {
      EXPECT_TRUE(b.input_kept(start)) << "input untouched";
    }
    if (k.silence) {
      EXPECT_EQ(b.out_bus.silenceFlags, k.silence) << "silence flags carried";
    }
    start += static_cast<std::uint64_t>(k.samples > 0 ? k.samples : 0);
  }
  EXPECT_EQ(proc->process(nullptr), INVALID);
  proc->setProcessing(0);
  comp->setActive(0);
}

// A new setupProcessing between activations, then processing on another thread.
TEST_F(ProcessTest, ASecondSetupThenBlocksOnAnotherThread) {
  ProcessSetup first{kRealtime, kSample32, 512, 48000.0};
  proc->setupProcessing(&first);
  comp->setActive(1);
  proc->setProcessing(1);
  proc->setProcessing(0);
  comp->setActive(0);

  ProcessSetup again{kPrefetch, kSample32, 128, 96000.0};
  EXPECT_EQ(proc->setupProcessing(&again), OK) << "a second setupProcessing";
  ProcessSetup wide{kRealtime, kSample64, 128, 96000.0};
  EXPECT_EQ(proc->setupProcessing(&wide), FALSE_) << "64-bit samples";
  comp->setActive(1);
  proc->setProcessing(1);
  std::vector<int32> inexact;
  std::thread audio([&] {
    std::uint64_t at = 0;
    for (int32 n : {128, 64, 1, 0, 128, 37, 300}) {
      Block b(n, at, n % 2 == 0);
      if (proc->process(&b.data) != OK || !b.passes(0, at) || !b.passes(1, at)) inexact.push_back(n);
      at += static_cast<std::uint64_t>(n);
    }
  });
  audio.join();
  EXPECT_TRUE(inexact.empty()) << "blocks of varying size on another thread are bit-exact; " << inexact.size()
                               << " were not, the first of " << (inexact.empty() ? 0 : inexact[0]) << " samples";
  proc->setProcessing(0);
  comp->setActive(0);
}

}  // namespace
}  // namespace module_tests
