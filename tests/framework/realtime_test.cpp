// The instance's process, the host's audio-thread entry, allocates and frees nothing, for the
// block shapes hosts send: in place, separate buffers, missing channels, no buses, 64-bit.
#include <gtest/gtest.h>

#include <vector>

#include "probe_plugin.h"
#include "platform/framework/instance.h"
#include "tests/support/alloc_tripwire.h"

namespace framework {
namespace {

TEST(RealTime, InstanceProcessNeitherAllocatesNorFrees) {
  Probe probe;
  g_probe = &probe;
  auto* inst = new Instance(probe_info());
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, 48000.0};
  ASSERT_EQ(inst->setupProcessing(&setup), vst3::kResultOk);

  std::vector<float> in_l(512, 0.5f), in_r(512, -0.5f), out_l(512), out_r(512);
  float* in_ptrs[2] = {in_l.data(), in_r.data()};
  float* out_ptrs[2] = {out_l.data(), out_r.data()};
  float* missing[2] = {nullptr, in_r.data()};
  std::vector<double> in64(512, 0.25), out64(512);
  double* in64_ptrs[2] = {in64.data(), in64.data()};
  double* out64_ptrs[2] = {out64.data(), out64.data()};
  vst3::AudioBusBuffers in{}, out{}, in_place{}, holes{}, wide_in{}, wide_out{};
  in.numChannels = out.numChannels = in_place.numChannels = holes.numChannels = 2;
  wide_in.numChannels = wide_out.numChannels = 2;
  wide_in.channelBuffers64 = in64_ptrs;
  wide_out.channelBuffers64 = out64_ptrs;
  in.channelBuffers32 = in_ptrs;
  out.channelBuffers32 = out_ptrs;
  in_place.channelBuffers32 = in_ptrs;
  holes.channelBuffers32 = missing;
  auto block = [](vst3::AudioBusBuffers* i, vst3::AudioBusBuffers* o, vst3::int32 n, vst3::int32 size) {
    vst3::ProcessData d{};
    d.symbolicSampleSize = size;
    d.numSamples = n;
    d.numInputs = i ? 1 : 0;
    d.numOutputs = o ? 1 : 0;
    d.inputs = i;
    d.outputs = o;
    return d;
  };
  vst3::ProcessData blocks[] = {
      block(&in, &out, 512, vst3::kSample32),        block(&in_place, &in_place, 512, vst3::kSample32),
      block(&holes, &out, 512, vst3::kSample32),     block(&in, &out, 0, vst3::kSample32),
      block(nullptr, nullptr, 512, vst3::kSample32), block(&wide_in, &wide_out, 512, vst3::kSample64),
  };

  for (bool active : {false, true}) {
    ASSERT_EQ(inst->setActive(active), vst3::kResultOk);
    ASSERT_EQ(inst->setProcessing(active), vst3::kResultOk);
    SCOPED_TRACE(active ? "active" : "inactive");
    for (vst3::ProcessData& d : blocks) EXPECT_NO_ALLOCATION((void)inst->process(&d));
  }
  EXPECT_NO_ALLOCATION((void)inst->process(&blocks[0]));
  EXPECT_EQ(out_l, in_l) << "the audio still passes through";
  EXPECT_EQ(out_r, in_r);
  EXPECT_NO_ALLOCATION((void)inst->setProcessing(0));
  ASSERT_EQ(inst->setActive(0), vst3::kResultOk);
  EXPECT_EQ(static_cast<vst3::IComponent*>(inst)->release(), 0u);
  EXPECT_GT(probe.processed.load(), 0) << "the active blocks reached the plug-in";
  g_probe = nullptr;
}

}  // namespace
}  // namespace framework
