// Frame ring throughput across two pinned threads, one frame per operation, against two
// well-known single-producer single-consumer queues of the same capacity, in the same run.
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include <thread>
#include <vector>

#include "pin.h"
#include "src/session/frame_ring.h"

namespace {

using zuzi::StereoFrame;
constexpr std::uint32_t kCapacity = zuzi::FRAME_RING_CAPACITY;
constexpr std::int64_t kFramesPerIteration = 1 << 20;

StereoFrame frame_of(std::int64_t k) { return {static_cast<float>(k), 0.5f}; }

// Runs `produce` pinned to core 1 and `consume` pinned to core 0 for one batch of frames.
template <class Produce, class Consume>
void run_pair(benchmark::State& state, Produce produce, Consume consume) {
  pin_to_core(0);
  for (auto _ : state) {
    std::thread producer([&] {
      pin_to_core(1);
      for (std::int64_t k = 0; k < kFramesPerIteration;) {
        if (produce(frame_of(k))) ++k;
      }
    });
    float sum = 0;
    for (std::int64_t k = 0; k < kFramesPerIteration;) {
      StereoFrame f;
      if (consume(f)) {
        sum += f.right;
        ++k;
      }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
}

void BM_FrameRing(benchmark::State& state) {
  auto [producer, consumer] = zuzi::make_frame_ring(kCapacity);
  run_pair(
      state, [&](StereoFrame f) { return !producer.push(f); },
      [&](StereoFrame& out) {
        auto f = consumer.pop();
        if (f) out = *f;
        return f.has_value();
      });
}

void BM_BoostSpscQueue(benchmark::State& state) {
  boost::lockfree::spsc_queue<StereoFrame, boost::lockfree::capacity<kCapacity + 1>> queue;  // holds N-1
  run_pair(
      state, [&](StereoFrame f) { return queue.push(f); }, [&](StereoFrame& out) { return queue.pop(out); });
}

void BM_ReaderWriterQueue(benchmark::State& state) {
  moodycamel::ReaderWriterQueue<StereoFrame> queue(kCapacity);
  run_pair(
      state, [&](StereoFrame f) { return queue.try_enqueue(f); },
      [&](StereoFrame& out) { return queue.try_dequeue(out); });
}

// The shape of the real traffic: the audio thread pushes 128-frame blocks, the bridge takes
// whatever is readable. Boost's bulk calls are the peer.
constexpr std::size_t kBlock = 128;

void BM_FrameRingBlocks(benchmark::State& state) {
  auto [producer, consumer] = zuzi::make_frame_ring(kCapacity);
  pin_to_core(0);
  std::vector<float> left(kBlock, 0.25f), right(kBlock, 0.5f);
  for (auto _ : state) {
    std::thread writer([&, &producer = producer] {
      pin_to_core(1);
      for (std::int64_t k = 0; k < kFramesPerIteration;) {
        const auto n = std::min<std::int64_t>(kBlock, kFramesPerIteration - k);
        k += static_cast<std::int64_t>(producer.push_block(left.data(), right.data(), static_cast<std::size_t>(n)));
      }
    });
    float sum = 0;
    std::vector<StereoFrame> out(2048);
    for (std::int64_t k = 0; k < kFramesPerIteration;) {
      const std::size_t n = consumer.pop_into(out.data(), out.size());
      for (std::size_t i = 0; i < n; ++i) sum += out[i].right;
      k += static_cast<std::int64_t>(n);
    }
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
}

void BM_BoostSpscQueueBlocks(benchmark::State& state) {
  boost::lockfree::spsc_queue<StereoFrame, boost::lockfree::capacity<kCapacity + 1>> queue;
  pin_to_core(0);
  std::vector<StereoFrame> block(kBlock, StereoFrame{0.25f, 0.5f}), out(2048);
  for (auto _ : state) {
    std::thread writer([&] {
      pin_to_core(1);
      for (std::int64_t k = 0; k < kFramesPerIteration;) {
        const auto n = std::min<std::int64_t>(kBlock, kFramesPerIteration - k);
        k += static_cast<std::int64_t>(queue.push(block.data(), static_cast<std::size_t>(n)));
      }
    });
    float sum = 0;
    for (std::int64_t k = 0; k < kFramesPerIteration;) {
      const std::size_t n = queue.pop(out.data(), out.size());
      for (std::size_t i = 0; i < n; ++i) sum += out[i].right;
      k += static_cast<std::int64_t>(n);
    }
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
}

BENCHMARK(BM_FrameRingBlocks)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BoostSpscQueueBlocks)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_FrameRing)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BoostSpscQueue)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReaderWriterQueue)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
