// The frame ring: capacity, full and empty, FIFO order across the index wrap, bit patterns, and
// two threads moving frames under ThreadSanitizer.
#include "src/session/frame_ring.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace zuzi {
namespace {

StereoFrame frame_of(std::uint32_t k) { return StereoFrame{static_cast<float>(k), -static_cast<float>(k) - 0.5f}; }

bool same_bits(StereoFrame a, StereoFrame b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FrameRing, EverySlotIsUsableAndAFullPushHandsTheFrameBack) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  EXPECT_EQ(consumer.readable(), 0u);
  for (std::uint32_t k = 0; k < FRAME_RING_CAPACITY; ++k) {
    ASSERT_FALSE(producer.push(frame_of(k))) << "push " << k;
    if (k % 4096 == 0 || k == FRAME_RING_CAPACITY - 1) {
      EXPECT_EQ(consumer.readable(), k + 1);
    }
  }
  const StereoFrame extra{1.25f, 2.5f};
  auto rejected = producer.push(extra);
  ASSERT_TRUE(rejected);
  EXPECT_TRUE(same_bits(*rejected, extra));

  ASSERT_TRUE(consumer.pop());
  EXPECT_FALSE(producer.push(extra));  // exactly one slot came free
  EXPECT_TRUE(producer.push(extra));
}

TEST(FrameRing, FifoOrderHoldsAcrossTheIndexWrap) {
  // Odd batch sizes walk the indices over both the slot boundary and the doubled-range wrap.
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  std::uint32_t pushed = 0, popped = 0;
  const std::uint32_t total = 2 * FRAME_RING_CAPACITY + 777;
  while (popped < total) {
    for (int i = 0; i < 1237 && pushed < total; ++i) {
      if (producer.push(frame_of(pushed))) break;
      ++pushed;
    }
    for (int i = 0; i < 1001; ++i) {
      auto f = consumer.pop();
      if (!f) break;
      ASSERT_TRUE(same_bits(*f, frame_of(popped))) << "frame " << popped;
      ++popped;
    }
  }
  EXPECT_FALSE(consumer.pop());
  EXPECT_EQ(consumer.readable(), 0u);
}

TEST(FrameRing, BitPatternsSurviveUnaltered) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<StereoFrame> frames = {{0.5f, -0.25f},
                                           {-0.0f, 0.0f},
                                           {inf, -inf},
                                           {3.5f, std::numeric_limits<float>::denorm_min()},
                                           {std::bit_cast<float>(0x7fc00001u),
                                            std::bit_cast<float>(0xffbfffffu)}};  // NaN payloads
  for (auto f : frames) ASSERT_FALSE(producer.push(f));
  for (auto f : frames) {
    auto got = consumer.pop();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(f));
  }
  // The left sample is the low half of the little-endian word.
  ASSERT_FALSE(producer.push({0.5f, -0.25f}));
  auto word = std::bit_cast<std::uint64_t>(*consumer.pop());
  EXPECT_EQ(static_cast<std::uint32_t>(word), std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(static_cast<std::uint32_t>(word >> 32), std::bit_cast<std::uint32_t>(-0.25f));
}

TEST(FrameRing, DrainEmptiesTheRing) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  EXPECT_EQ(consumer.drain(), 0u);
  for (std::uint32_t k = 0; k < FRAME_RING_CAPACITY; ++k) ASSERT_FALSE(producer.push(frame_of(k)));
  EXPECT_EQ(consumer.drain(), FRAME_RING_CAPACITY);
  EXPECT_EQ(consumer.readable(), 0u);
  ASSERT_FALSE(producer.push(frame_of(7)));
  auto f = consumer.pop();
  ASSERT_TRUE(f);
  EXPECT_TRUE(same_bits(*f, frame_of(7)));
}

TEST(FrameRing, BlockPushStopsAtFullAndKeepsOrder) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  std::vector<float> left(FRAME_RING_CAPACITY), right(FRAME_RING_CAPACITY);
  for (std::uint32_t k = 0; k < FRAME_RING_CAPACITY; ++k) {
    left[k] = frame_of(k).left;
    right[k] = frame_of(k).right;
  }
  ASSERT_EQ(producer.push_block(left.data(), right.data(), 16380), 16380u);
  EXPECT_EQ(producer.push_block(left.data(), right.data(), 512), 4u);
  // A block that wraps the slot boundary after the consumer made room.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(consumer.pop());
  EXPECT_EQ(producer.push_block(left.data() + 10, right.data() + 10, 100), 100u);
  for (std::uint32_t k = 100; k < 16380; ++k) ASSERT_TRUE(same_bits(*consumer.pop(), frame_of(k)));
  for (std::uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(same_bits(*consumer.pop(), frame_of(k)));
  for (std::uint32_t k = 10; k < 110; ++k) ASSERT_TRUE(same_bits(*consumer.pop(), frame_of(k)));
  EXPECT_FALSE(consumer.pop());
}

// Two threads, checksum over a long run; ThreadSanitizer checks the ordering in the tsan build.
TEST(FrameRing, TwoThreadsMoveEveryFrameInOrder) {
  auto [producer, consumer] = make_frame_ring(FRAME_RING_CAPACITY);
  constexpr std::uint32_t total = 2'000'000;
  std::thread writer([&producer = producer] {
    std::uint32_t k = 0;
    float left[37], right[37];
    while (k < total) {
      if (k % 3 == 0) {
        if (!producer.push(frame_of(k))) ++k;
      } else {
        const std::uint32_t n = std::min<std::uint32_t>(37, total - k);
        for (std::uint32_t i = 0; i < n; ++i) {
          left[i] = frame_of(k + i).left;
          right[i] = frame_of(k + i).right;
        }
        k += static_cast<std::uint32_t>(producer.push_block(left, right, n));
      }
    }
  });
  std::uint64_t sum = 0, expected = 0;
  std::uint32_t next = 0;
  bool ordered = true;
  while (next < total) {
    if (auto f = consumer.pop()) {
      ordered = ordered && same_bits(*f, frame_of(next));
      sum += std::bit_cast<std::uint64_t>(*f) * (next + 1);
      expected += std::bit_cast<std::uint64_t>(frame_of(next)) * (next + 1);
      ++next;
    }
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(consumer.readable(), 0u);
}

}  // namespace
}  // namespace zuzi
