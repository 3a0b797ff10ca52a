// The audio thread's path allocates and frees nothing: the plug-in object's process and the
// capture under it, while a page listens and the ring fills up. The tripwire that checks it is
// tried first on allocations it must catch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "src/lib/capture.h"
#include "src/lib/zuzi_plugin.h"
#include "tests/support/alloc_tripwire.h"

namespace zuzi {
namespace {

TEST(Tripwire, CatchesWhatTheMarkedThreadAllocatesAndNothingElse) {
  std::vector<int> before(16);  // outside any scope: not counted
  tripwire_escape(before.data());
  std::size_t counts[3][2] = {};
  {
    tripwire::AudioThreadScope scope;
    {
      std::vector<int> planted(16);
      tripwire_escape(planted.data());
    }
    counts[0][0] = scope.allocations();
    counts[0][1] = scope.frees();
    auto* boxed = new double(1.0);
    tripwire_escape(boxed);
    delete boxed;
    counts[1][0] = scope.allocations();
    counts[1][1] = scope.frees();
    void* p = std::malloc(8);
    tripwire_escape(p);
    std::free(p);
    counts[2][0] = scope.allocations();
    counts[2][1] = scope.frees();
  }
  EXPECT_EQ(counts[0][0], 1u) << "a vector's storage";
  EXPECT_EQ(counts[0][1], 1u);
  EXPECT_EQ(counts[1][0], 2u) << "a plain new";
  EXPECT_EQ(counts[1][1], 2u);
  const std::size_t with_malloc = tripwire::watches_malloc() ? 3u : 2u;
  EXPECT_EQ(counts[2][0], with_malloc) << "malloc, where this build watches it";
  EXPECT_EQ(counts[2][1], with_malloc);

  // Another thread's allocations are its own, even while this one is marked.
  std::size_t counted_here = 0, counted_there = 0;
  std::thread other([&] {
    std::vector<int> theirs(16);
    tripwire_escape(theirs.data());
    tripwire::AudioThreadScope scope;
    counted_there = scope.allocations();
  });
  {
    tripwire::AudioThreadScope scope;
    other.join();
    counted_here = scope.allocations();
  }
  EXPECT_EQ(counted_here, 0u);
  EXPECT_EQ(counted_there, 0u);
}

TEST(RealTime, ProcessAndCaptureNeitherAllocateNorFree) {
  ZuziPlugin plugin;
  plugin.initialize({48000.0f, ProcessMode::Realtime, 512});
  SharedSession session = plugin.share_session();
  std::vector<float> left(512, 0.25f), right(512, -0.25f);
  const std::span<const float> l(left), r(right);
  // Nobody listening: process only looks at the flag.
  EXPECT_NO_ALLOCATION(for (int k = 0; k < 8; ++k) plugin.process(l, r));
  // A page listening (the bridge thread is idle without a code, so the ring only fills): blocks
  // go in until the ring is full, then are dropped.
  session->connected.store(true);
  EXPECT_NO_ALLOCATION(for (std::uint32_t k = 0; k < 2 * FRAME_RING_CAPACITY / 512; ++k) plugin.process(l, r));
  EXPECT_NO_ALLOCATION(plugin.process(l.first(100), r.first(37)));
  EXPECT_NO_ALLOCATION(plugin.process({}, {}));
  session->connected.store(false);

  // The capture step on its own, against a ring whose consumer the test holds.
  SessionState state;
  state.connected.store(true);
  auto [producer, consumer] = make_frame_ring(1024);
  EXPECT_NO_ALLOCATION(for (int k = 0; k < 4; ++k) capture_block(false, state, producer, AudioBlock{l, r}));
  EXPECT_EQ(consumer.readable(), 1024u);
}

}  // namespace
}  // namespace zuzi
