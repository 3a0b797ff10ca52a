// The plug-in object and its capture: the rate conversion, the capture gate and a full ring, and
// the lifecycle of instances with their bridge threads.
#include "src/lib/zuzi_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "src/lib/audio_config.h"
#include "src/lib/capture.h"
#include "src/session/frame_ring.h"

namespace zuzi {
namespace {

// Polls done() every 2 ms until it holds or limit has passed.
template <class Done>
bool eventually(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(WholeHertz, TruncatesAndSaturates) {
  struct Case {
    float rate;
    std::uint32_t hz;
  };
  const Case cases[] = {
      {44100.0f, 44100},
      {22050.7f, 22050},
      {-1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {5e9f, 4294967295u},
      {std::numeric_limits<float>::infinity(), 4294967295u},
      {4294967040.0f, 4294967040u},
      {0.999f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_hertz(c.rate), c.hz) << c.rate;
}

// 1e300 rounds to infinity and so saturates; a double just past a float's halfway point rounds
// up, not down.
TEST(BufferConfig, TakesTheHostsRateToTheNearestFloatAndTheRestAsItIs) {
  struct Case {
    double rate;
    float want_rate;
    std::uint32_t want_hz;
  };
  const Case cases[] = {
      {44100.0, 44100.0f, 44100},
      {22050.7, 22050.7f, 22050},
      {48000.1, 48000.1f, 48000},
      {1e300, std::numeric_limits<float>::infinity(), 4294967295u},
      {-1e300, -std::numeric_limits<float>::infinity(), 0},
      {0x1.ffffffp127, std::numeric_limits<float>::infinity(), 4294967295u},
      {0x1.fffffep127, std::numeric_limits<float>::max(), 4294967295u},
      {16777217.000001, 16777218.0f, 16777218},
  };
  for (const Case& c : cases) {
    const BufferConfig cfg = buffer_config({c.rate, 256, ProcessMode::Offline});
    EXPECT_EQ(cfg.sample_rate, c.want_rate) << c.rate;
    EXPECT_EQ(whole_hertz(cfg.sample_rate), c.want_hz) << c.rate;
    EXPECT_EQ(cfg.mode, ProcessMode::Offline);
    EXPECT_EQ(cfg.max_block, 256);
  }
  const BufferConfig nan = buffer_config({std::numeric_limits<double>::quiet_NaN(), 0, ProcessMode::Buffered});
  EXPECT_TRUE(std::isnan(nan.sample_rate));
  EXPECT_EQ(whole_hertz(nan.sample_rate), 0u);
  EXPECT_EQ(nan.mode, ProcessMode::Buffered);
}

// Capture against a ring whose consumer the test holds.
struct Capture : ::testing::Test {
  SessionState state;
  std::pair<FrameProducer, FrameConsumer> ring = make_frame_ring(FRAME_RING_CAPACITY);
  std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

  Capture() {
    for (std::size_t k = 0; k < left.size(); ++k) {
      left[k] = 0.001f * static_cast<float>(k);
      right[k] = -0.001f * static_cast<float>(k) - 1.0f;
    }
  }
  AudioBlock block(std::size_t n) { return {{left.data(), n}, {right.data(), n}}; }
  void capture(bool offline, const AudioBlock& b) { capture_block(offline, state, ring.first, b); }
  std::uint32_t captured() { return ring.second.readable(); }
};

TEST_F(Capture, OnlyWhileConnectedAndNotOffline) {
  capture(false, block(512));
  EXPECT_EQ(captured(), 0u) << "not connected";
  state.connected.store(true);
  capture(true, block(512));
  EXPECT_EQ(captured(), 0u) << "offline";
  capture(false, block(512));
  ASSERT_EQ(captured(), 512u);
  for (std::size_t k = 0; k < 512; ++k) {
    auto f = ring.second.pop();
    ASSERT_EQ(f->left, left[k]);
    ASSERT_EQ(f->right, right[k]);
  }
}

TEST_F(Capture, TakesTheShorterRunAndNothingFromEmptyOrMissingChannels) {
  state.connected.store(true);
  const AudioBlock blocks[] = {block(0), {{left.data(), 0}, {right.data(), 64}}, {{}, {}}, {{left.data(), 64}, {}}};
  for (const AudioBlock& b : blocks) capture(false, b);
  EXPECT_EQ(captured(), 0u);
  capture(false, {{left.data(), 100}, {right.data(), 37}});
  EXPECT_EQ(captured(), 37u);
}

TEST_F(Capture, AFullRingDropsTheRestOfTheBlock) {
  state.connected.store(true);
  std::vector<float> filler(16380, 0.0f);
  ASSERT_EQ(ring.first.push_block(filler.data(), filler.data(), filler.size()), 16380u);
  capture(false, block(512));
  ASSERT_EQ(captured(), 16384u);
  EXPECT_EQ(ring.second.drain(), 16384u);
  // The next block starts again from its own first frame.
  capture(false, block(8));
  EXPECT_EQ(ring.second.pop()->left, left[0]);
}

TEST(PluginObject, ActivationPublishesTheRateAndANewInstanceStartsUnpaired) {
  ZuziPlugin plugin;
  auto session = plugin.share_session();
  EXPECT_EQ(session->code.load(), 0u);
  EXPECT_EQ(session->sample_rate.load(), 0u);
  EXPECT_FALSE(session->connected.load());
  EXPECT_FALSE(session->port_busy.load());
  EXPECT_FALSE(session->shutdown.load());
  plugin.initialize({44100.0f, ProcessMode::Realtime, 512});
  EXPECT_EQ(session->sample_rate.load(), 44100u);
  plugin.deactivate();
  plugin.reset();
  EXPECT_EQ(session->sample_rate.load(), 44100u);
}

TEST(PluginLifecycle, TeardownJoinsTheBridgeWithinAboutOneIdlePass) {
  for (int i = 0; i < 5; ++i) {
    auto plugin = std::make_unique<ZuziPlugin>();
    auto session = plugin->share_session();
    const auto start = std::chrono::steady_clock::now();
    plugin.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(session->shutdown.load());
    // One 25 ms pass plus scheduling slack (Wine's is generous).
    EXPECT_LT(took, std::chrono::milliseconds(250));
    EXPECT_EQ(session.use_count(), 1) << "the bridge thread let its reference go";
  }
}

// Process never writes the audio (it sees read-only runs); the bit-exact pass-through is checked
// through the instance by the test host. Here: the flags, and that a block is still safe to
// capture into a ring whose consumer was dropped with the thread body.
TEST(PluginLifecycle, AThreadThatCannotStartMarksThePortBusyAndHoldsNothing) {
  auto refuse = [](const char*, std::function<void()>) -> std::optional<std::thread> { return std::nullopt; };
  ZuziPlugin plugin(refuse);
  auto session = plugin.share_session();
  EXPECT_TRUE(session->port_busy.load());
  EXPECT_EQ(session.use_count(), 2) << "no thread holds the session";
  plugin.initialize({48000.0f, ProcessMode::Realtime, 64});
  session->connected.store(true);
  std::vector<float> left(64, 0.25f), right(64, -0.25f);
  for (int i = 0; i < 300; ++i) plugin.process({{left.data(), left.size()}, {right.data(), right.size()}});
  EXPECT_TRUE(session->port_busy.load());
}

// Binds the product's port: ctest runs this suite under the port's resource lock.
TEST(PluginLifecycle, TwoInstancesHaveTheirOwnSessionsAndShareTheOnePort) {
  ZuziPlugin a, b;
  auto sa = a.share_session(), sb = b.share_session();
  EXPECT_NE(sa.get(), sb.get());
  a.initialize({44100.0f, ProcessMode::Realtime, 64});
  b.initialize({96000.0f, ProcessMode::Realtime, 64});
  sa->code.store(12345678);
  EXPECT_EQ(sb->code.load(), 0u);
  EXPECT_EQ(sa->sample_rate.load(), 44100u);
  EXPECT_EQ(sb->sample_rate.load(), 96000u);

  // With both codes set, one bridge holds the listener and the other shows the busy port.
  sb->code.store(87654321);
  ASSERT_TRUE(eventually(std::chrono::seconds(2), [&] { return sa->port_busy.load() != sb->port_busy.load(); }));
  const SharedSession& holder = sa->port_busy.load() ? sb : sa;
  const SharedSession& waiter = sa->port_busy.load() ? sa : sb;
  // The holder lets the port go: the other binds at its next cycle, with no user action.
  holder->code.store(0);
  EXPECT_TRUE(eventually(std::chrono::seconds(2), [&] { return !waiter->port_busy.load(); }));
  EXPECT_FALSE(holder->port_busy.load());
}

}  // namespace
}  // namespace zuzi

#ifdef __linux__
#include <dirent.h>

#include <fstream>
#include <string>

namespace zuzi {
namespace {

bool a_thread_is_named(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  closedir(tasks);
  return found;
}

// Polled: a thread shows up under /proc a moment after it starts, and its entry can linger for
// a moment after the join returns.
TEST(PluginLifecycle, TheBridgeThreadCarriesItsName) {
  auto plugin = std::make_unique<ZuziPlugin>();
  EXPECT_TRUE(eventually(std::chrono::seconds(2), [] { return a_thread_is_named("Vantri Zuzi"); }));
  plugin.reset();
  EXPECT_TRUE(eventually(std::chrono::seconds(2), [] { return !a_thread_is_named("Vantri Zuzi"); }));
}

}  // namespace
}  // namespace zuzi
#endif
