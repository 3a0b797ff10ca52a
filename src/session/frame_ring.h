// The wait-free single-producer, single-consumer ring that carries stereo frames from the audio
// thread to the bridge thread. The producer side runs on the audio thread: no allocation, no
// lock, no system call. Each end caches the other's index and reloads it only when the ring
// looks full (producer) or empty (consumer). Indices run over twice the capacity, so every slot
// is usable and full is told from empty without a spare slot.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zuzi {

class FrameProducer;
class FrameConsumer;
std::pair<FrameProducer, FrameConsumer> make_frame_ring(std::uint32_t capacity);

struct StereoFrame {
  float left;
  float right;
};
static_assert(sizeof(StereoFrame) == 8);
static_assert(std::is_trivially_copyable_v<StereoFrame>);

inline constexpr std::uint32_t FRAME_RING_CAPACITY = 16384;

namespace detail {

struct RingShared {
  explicit RingShared(std::uint32_t cap) : capacity(cap), slots(new StereoFrame[cap]) {}

  // Each index on a line of its own so the two threads never write to the same cache line.
  alignas(128) std::atomic<std::uint32_t> head{0};  // advanced only by the consumer
  alignas(128) std::atomic<std::uint32_t> tail{0};  // advanced only by the producer
  alignas(128) const std::uint32_t capacity;
  const std::unique_ptr<StereoFrame[]> slots;

  std::uint32_t slot(std::uint32_t index) const { return index < capacity ? index : index - capacity; }
  std::uint32_t advance(std::uint32_t index, std::uint32_t by = 1) const {
    index += by;
    return index >= 2 * capacity ? index - 2 * capacity : index;
  }
  std::uint32_t unread(std::uint32_t h, std::uint32_t t) const { return t >= h ? t - h : t - h + 2 * capacity; }

  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace detail

// Each end is aligned to its own cache lines: its private indices change on every operation.
class alignas(128) FrameProducer {
 public:
  FrameProducer() = default;

  // Appends one frame. Hands the frame back when the ring is full.
  [[nodiscard]] std::optional<StereoFrame> push(StereoFrame frame) noexcept {
    detail::RingShared& r = *ring_;
    if (r.unread(cached_head_, tail_) == r.capacity) {
      cached_head_ = r.head.load(std::memory_order_acquire);
      if (r.unread(cached_head_, tail_) == r.capacity) return frame;
    }
    r.slots[r.slot(tail_)] = frame;
    tail_ = r.advance(tail_);
    r.tail.store(tail_, std::memory_order_release);
    return std::nullopt;
  }

  // Pushes frame k = (left[k], right[k]) for k = 0.. in order with one free-space check and one
  // publication, the same contract as pushing them one by one: it stops at full, after
  // re-reading head. Returns how many frames went in.
  std::size_t push_block(const float* left, const float* right, std::size_t n) noexcept {
    detail::RingShared& r = *ring_;
    std::uint32_t space = r.capacity - r.unread(cached_head_, tail_);
    if (space < n) {
      cached_head_ = r.head.load(std::memory_order_acquire);
      space = r.capacity - r.unread(cached_head_, tail_);
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(n, space));
    if (count == 0) return 0;
    std::uint32_t slot = r.slot(tail_);
    const std::uint32_t first = std::min(count, r.capacity - slot);
    interleave(r.slots.get() + slot, left, right, first);
    interleave(r.slots.get(), left + first, right + first, count - first);
    tail_ = r.advance(tail_, count);
    r.tail.store(tail_, std::memory_order_release);
    return count;
  }

 private:
  friend std::pair<FrameProducer, FrameConsumer> make_frame_ring(std::uint32_t);
  explicit FrameProducer(std::shared_ptr<detail::RingShared> ring) : ring_(std::move(ring)) {}

  static void interleave(StereoFrame* out, const float* left, const float* right, std::uint32_t n) noexcept {
    for (std::uint32_t k = 0; k < n; ++k) out[k] = StereoFrame{left[k], right[k]};
  }

  std::shared_ptr<detail::RingShared> ring_;
  std::uint32_t tail_ = 0;         // own index
  std::uint32_t cached_head_ = 0;  // last seen consumer index
};

class alignas(128) FrameConsumer {
 public:
  FrameConsumer() = default;

  // Frames that can be popped now, after a fresh look at the producer's index. Since only this
  // end removes frames, the next readable() pops are sure to succeed.
  std::uint32_t readable() noexcept {
    detail::RingShared& r = *ring_;
    cached_tail_ = r.tail.load(std::memory_order_acquire);
    return r.unread(head_, cached_tail_);
  }

  std::optional<StereoFrame> pop() noexcept {
    detail::RingShared& r = *ring_;
    if (head_ == cached_tail_) {
      cached_tail_ = r.tail.load(std::memory_order_acquire);
      if (head_ == cached_tail_) return std::nullopt;
    }
    const StereoFrame frame = r.slots[r.slot(head_)];
    head_ = r.advance(head_);
    r.head.store(head_, std::memory_order_release);
    return frame;
  }

  // Moves up to max of the oldest frames to out with one publication of head; the same as that
  // many pops. Returns how many were moved.
  std::size_t pop_into(StereoFrame* out, std::size_t max) noexcept {
    detail::RingShared& r = *ring_;
    std::uint32_t available = r.unread(head_, cached_tail_);
    if (available < max) {
      cached_tail_ = r.tail.load(std::memory_order_acquire);
      available = r.unread(head_, cached_tail_);
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(max, available));
    if (count == 0) return 0;
    const std::uint32_t slot = r.slot(head_);
    const std::uint32_t first = std::min(count, r.capacity - slot);
    std::memcpy(out, r.slots.get() + slot, first * sizeof(StereoFrame));
    std::memcpy(out + first, r.slots.get(), (count - first) * sizeof(StereoFrame));
    head_ = r.advance(head_, count);
    r.head.store(head_, std::memory_order_release);
    return count;
  }

  // Pops until the ring is seen empty against a fresh reading of the producer's index.
  // Returns how many frames were discarded.
  std::size_t drain() noexcept {
    std::size_t dropped = 0;
    while (pop()) ++dropped;
    return dropped;
  }

 private:
  friend std::pair<FrameProducer, FrameConsumer> make_frame_ring(std::uint32_t);
  explicit FrameConsumer(std::shared_ptr<detail::RingShared> ring) : ring_(std::move(ring)) {}

  std::shared_ptr<detail::RingShared> ring_;
  std::uint32_t head_ = 0;         // own index
  std::uint32_t cached_tail_ = 0;  // last seen producer index
};

// The ring's storage is allocated here, once; both ends share it and the last one frees it.
inline std::pair<FrameProducer, FrameConsumer> make_frame_ring(std::uint32_t capacity) {
  auto shared = std::make_shared<detail::RingShared>(capacity);
  return {FrameProducer(shared), FrameConsumer(shared)};
}

}  // namespace zuzi
