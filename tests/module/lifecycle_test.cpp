// An instance's lifecycle: calls in an order hosts use though it is not the documented one, and
// the bridge thread each instance runs, which must end with it. That no thread outlives the
// module is checked when the environment unloads it after the last case.
#include <functional>

#include "module_fixture.h"
#include "tools/test_host/thread_count.h"

namespace module_tests {
namespace {

using LifecycleTest = InstanceTest;

// Each step must still answer kResultOk, and the audio must still come back unchanged after it.
TEST_F(LifecycleTest, StepsOutOfTheDocumentedOrderKeepTheAudioPassing) {
  ProcessSetup first{kRealtime, kSample32, 64, 44100.0}, second{kOffline, kSample32, 2048, 192000.0};
  struct Step {
    const char* name;
    std::function<tresult()> call;
  };
  const Step steps[] = {
      {"setActive(0) before any activation", [&] { return comp->setActive(0); }},
      {"setProcessing(0) before any activation", [&] { return proc->setProcessing(0); }},
      {"setProcessing(1) while inactive", [&] { return proc->setProcessing(1); }},
      {"setActive(1) without setupProcessing", [&] { return comp->setActive(1); }},
      {"setActive(1) twice", [&] { return comp->setActive(1); }},
      {"setupProcessing while active", [&] { return proc->setupProcessing(&first); }},
      {"setActive(0) while processing", [&] { return comp->setActive(0); }},
      {"setActive(0) twice", [&] { return comp->setActive(0); }},
      {"terminate", [&] { return comp->terminate(); }},
      {"initialize again", [&] { return comp->initialize(nullptr); }},
      {"an offline setupProcessing", [&] { return proc->setupProcessing(&second); }},
      {"setActive(1) offline", [&] { return comp->setActive(1); }},
      {"setProcessing(1) offline", [&] { return proc->setProcessing(1); }},
  };
  std::uint64_t at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.call(), OK);
    Block b(100, at, at % 200 == 0);
    EXPECT_EQ(proc->process(&b.data), OK) << "process after the step";
    EXPECT_TRUE(b.passes(0, at) && b.passes(1, at)) << "the audio passes through after the step";
    at += 100;
  }
  proc->setProcessing(0);
  comp->setActive(0);
}

TEST(BridgeThread, OneRunsPerInstanceAndEndsWithIt) {
  const int base = steady_thread_count();
  ASSERT_GT(base, 0) << "the thread count can be read";
  {
    host::InstanceHandle one(factory(), REPORTED_CID);
    EXPECT_EQ(host::thread_count(), base + 1) << "an instance runs one bridge thread";
  }
  EXPECT_EQ(settle_threads(base), base) << "releasing the instance ends its bridge thread";
}

TEST(BridgeThread, AHundredInstancesLeaveNoneBehind) {
  const int base = steady_thread_count();
  ASSERT_GT(base, 0) << "the thread count can be read";
  int not_zero = 0;
  for (int i = 0; i < 100; ++i) {
    host::InstanceHandle h(factory(), REPORTED_CID);
    if (!h.ok() || h.release_all() != 0) ++not_zero;
  }
  EXPECT_EQ(not_zero, 0) << "a hundred instances each released to zero";
  EXPECT_EQ(settle_threads(base), base) << "a hundred instances created and destroyed leave no thread behind";
}

}  // namespace
}  // namespace module_tests
