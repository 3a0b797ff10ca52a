// The framework's instance against a stand-in plug-in object: serialised operations that never
// make the audio thread wait, the in-place buffer rules, the editor seam, and the mapping of the
// host's processing setup onto the framework's own.
#include "platform/framework/instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "probe_plugin.h"
#include "platform/framework/in_place.h"
#include "platform/framework/text.h"
#include "tools/test_host/host_objects.h"

namespace framework {
namespace {

struct InstanceTest : ::testing::Test {
  Probe probe;
  Instance* inst = nullptr;
  void SetUp() override {
    g_probe = &probe;
    inst = new Instance(probe_info());
  }
  void TearDown() override {
    EXPECT_EQ(static_cast<vst3::IComponent*>(inst)->release(), 0u);
    g_probe = nullptr;
  }
};

struct StereoBlock {
  std::vector<float> in[2] = {std::vector<float>(64, 0.25f), std::vector<float>(64, -0.5f)};
  std::vector<float> out[2] = {std::vector<float>(64, 9.0f), std::vector<float>(64, 9.0f)};
  float* ip[2] = {in[0].data(), in[1].data()};
  float* op[2] = {out[0].data(), out[1].data()};
  vst3::AudioBusBuffers ib{}, ob{};
  vst3::ProcessData data{};
  StereoBlock() {
    ib.numChannels = ob.numChannels = 2;
    ib.channelBuffers32 = ip;
    ob.channelBuffers32 = op;
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = 64;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &ib;
    data.outputs = &ob;
  }
};

TEST_F(InstanceTest, ProcessPassesThroughWithoutWaitingWhileAnotherOperationRuns) {
  probe.hold = true;
  std::thread activator([&] { inst->setActive(1); });
  {
    std::unique_lock<std::mutex> lock(probe.m);
    probe.cv.wait(lock, [&] { return probe.holding; });
  }
  // initialize is running on the other thread: the block passes through, nothing reaches the core.
  StereoBlock b;
  EXPECT_EQ(inst->process(&b.data), vst3::kResultOk);
  EXPECT_EQ(b.out[0], b.in[0]);
  EXPECT_EQ(b.out[1], b.in[1]);
  EXPECT_EQ(probe.processed.load(), 0);
  {
    std::lock_guard<std::mutex> lock(probe.m);
    probe.hold = false;
  }
  probe.cv.notify_all();
  activator.join();
  EXPECT_EQ(probe.initialized.load(), 1);
  StereoBlock again;
  inst->process(&again.data);
  EXPECT_EQ(probe.processed.load(), 1);
  EXPECT_EQ(probe.frames.load(), 64);
  inst->setActive(0);
}

TEST_F(InstanceTest, OnlyAnActiveInstanceFeedsTheCore) {
  StereoBlock b;
  inst->process(&b.data);
  EXPECT_EQ(probe.processed.load(), 0);
  inst->setActive(1);
  inst->process(&b.data);
  inst->setActive(0);
  inst->process(&b.data);
  EXPECT_EQ(probe.processed.load(), 1);
}

TEST_F(InstanceTest, StateLoadAndChannelContextReachTheEditorSlot) {
  host::MemoryStream s(R"({"version":"0.1.0","params":{},"fields":{}})");
  EXPECT_FALSE(inst->editor_slot()->params_changed.load());
  EXPECT_EQ(static_cast<vst3::IComponent*>(inst)->setState(&s), vst3::kResultOk);
  EXPECT_TRUE(inst->editor_slot()->params_changed.load());

  host::MemoryStream bad("{");
  inst->editor_slot()->params_changed = false;
  EXPECT_EQ(static_cast<vst3::IComponent*>(inst)->setState(&bad), vst3::kResultFalse);
  EXPECT_FALSE(inst->editor_slot()->params_changed.load());

  host::AttributeList list;
  list.name = u"Дорожка 1";
  list.color = 0xFF102030;
  EXPECT_EQ(inst->setChannelContextInfos(&list), vst3::kResultOk);
  EXPECT_EQ(inst->editor_slot()->channel_name, "Дорожка 1");
  EXPECT_EQ(inst->editor_slot()->channel_color, 0xFF102030);
}

TEST(InPlace, OutputWithoutInputIsSilencedAndFlagged) {
  StereoBlock b;
  b.ip[1] = nullptr;
  b.ib.silenceFlags = 0x1;
  const StereoView v = prepare_in_place(b.data);
  EXPECT_EQ(b.out[0], b.in[0]);
  EXPECT_EQ(b.out[1], std::vector<float>(64, 0.0f));
  EXPECT_EQ(b.ob.silenceFlags, 0x3u);
  EXPECT_EQ(v.left.data(), b.out[0].data());
  EXPECT_EQ(v.right.size(), 64u);
}

TEST(InPlace, DoublesPassThroughButAreNotShownToThePlugin) {
  std::vector<double> in[2] = {std::vector<double>(8, 0.125), std::vector<double>(8, -1.0)};
  std::vector<double> out[2] = {std::vector<double>(8, 7.0), std::vector<double>(8, 7.0)};
  double* ip[2] = {in[0].data(), in[1].data()};
  double* op[2] = {out[0].data(), out[1].data()};
  vst3::AudioBusBuffers ib{}, ob{};
  ib.numChannels = ob.numChannels = 2;
  ib.channelBuffers64 = ip;
  ob.channelBuffers64 = op;
  vst3::ProcessData d{};
  d.symbolicSampleSize = vst3::kSample64;
  d.numSamples = 8;
  d.numInputs = d.numOutputs = 1;
  d.inputs = &ib;
  d.outputs = &ob;
  const StereoView v = prepare_in_place(d);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[1]);
  EXPECT_TRUE(v.left.empty() && v.right.empty());
}

TEST(Text, CutsToCapacityAndKeepsSurrogatePairsWhole) {
  char narrow[6];
  copy_text(narrow, sizeof narrow, "Vantri Zuzi");
  EXPECT_STREQ(narrow, "Vantr");
  char16_t wide[4];
  copy_text(wide, 4, "ab\xF0\x9F\x8E\xB5");  // a, b, then one character outside the BMP
  EXPECT_EQ(std::u16string(wide), u"ab");
  char16_t room[5];
  copy_text(room, 5, "ab\xF0\x9F\x8E\xB5");
  EXPECT_EQ(std::u16string(room), u"ab\U0001F3B5");
  EXPECT_EQ(utf8_from_utf16(room, 5), "ab\xF0\x9F\x8E\xB5");
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(utf8_from_utf16(lone, 4), "x\xEF\xBF\xBDy");
}

AudioSetup seen(Probe& probe) {
  std::lock_guard<std::mutex> lock(probe.m);
  return probe.setup;
}

TEST_F(InstanceTest, ActivationHandsThePluginTheHostsLastSetupInItsOwnTerms) {
  struct Case {
    vst3::int32 mode;
    double rate;
    vst3::int32 block;
    ProcessMode want;
  };
  const Case cases[] = {
      {vst3::kRealtime, 44100.0, 512, ProcessMode::Realtime},
      {vst3::kPrefetch, 22050.7, 64, ProcessMode::Buffered},
      {vst3::kOffline, 96000.0, 4096, ProcessMode::Offline},
      {7, 48000.0, 1, ProcessMode::Realtime},
      {-1, 1e300, 0, ProcessMode::Realtime},
      {vst3::kRealtime, -1e300, -5, ProcessMode::Realtime},
  };
  for (const Case& c : cases) {
    vst3::ProcessSetup setup{c.mode, vst3::kSample32, c.block, c.rate};
    ASSERT_EQ(inst->setupProcessing(&setup), vst3::kResultOk);
    inst->setActive(1);
    const AudioSetup got = seen(probe);
    EXPECT_EQ(got.mode, c.want) << c.mode;
    EXPECT_EQ(got.sample_rate, c.rate) << "the rate as the host gave it";
    EXPECT_EQ(got.max_block, c.block);
    inst->setActive(0);
  }
  vst3::ProcessSetup nan{vst3::kRealtime, vst3::kSample32, 8, std::numeric_limits<double>::quiet_NaN()};
  inst->setupProcessing(&nan);
  inst->setActive(1);
  EXPECT_TRUE(std::isnan(seen(probe).sample_rate));
  inst->setActive(0);
}

TEST_F(InstanceTest, ASetupThatCannotBeUsedOrComesWhileActiveWaitsForTheNextActivation) {
  inst->setActive(1);
  EXPECT_EQ(seen(probe).sample_rate, 0.0) << "no setupProcessing yet: all zero";
  EXPECT_EQ(seen(probe).max_block, 0);
  EXPECT_EQ(seen(probe).mode, ProcessMode::Realtime);

  vst3::ProcessSetup later{vst3::kOffline, vst3::kSample32, 256, 88200.0};
  EXPECT_EQ(inst->setupProcessing(&later), vst3::kResultOk);
  EXPECT_EQ(probe.initialized.load(), 1) << "the active instance goes on with what it was given";
  inst->setActive(0);

  vst3::ProcessSetup wide{vst3::kRealtime, vst3::kSample64, 512, 44100.0};
  EXPECT_EQ(inst->setupProcessing(&wide), vst3::kResultFalse);
  EXPECT_EQ(inst->setupProcessing(nullptr), vst3::kInvalidArgument);
  inst->setActive(1);
  EXPECT_EQ(probe.initialized.load(), 2);
  EXPECT_EQ(seen(probe).sample_rate, 88200.0) << "the refused setups changed nothing";
  EXPECT_EQ(seen(probe).max_block, 256);
  EXPECT_EQ(seen(probe).mode, ProcessMode::Offline);
  inst->setActive(0);
}

}  // namespace
}  // namespace framework
