// Cost of capturing one audio block into the ring, against a plain loop that interleaves the
// same two channels into a flat array, and against pushing frame by frame through a call the
// compiler cannot inline. The ring is emptied outside the timed region when it fills.
#include <benchmark/benchmark.h>

#include <vector>

#include "src/lib/capture.h"

namespace {

struct Block {
  std::vector<float> left, right;
  explicit Block(std::size_t n) : left(n), right(n) {
    for (std::size_t k = 0; k < n; ++k) {
      left[k] = 0.25f * static_cast<float>(k);
      right[k] = -left[k];
    }
  }
  zuzi::AudioBlock view() const { return {{left.data(), left.size()}, {right.data(), right.size()}}; }
};

void empty_when_full(benchmark::State& state, zuzi::FrameConsumer& consumer, std::size_t n) {
  if (consumer.readable() + n > zuzi::FRAME_RING_CAPACITY) {
    state.PauseTiming();
    consumer.drain();
    state.ResumeTiming();
  }
}

void BM_CaptureBlock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Block block(n);
  zuzi::SessionState session;
  session.connected.store(true);
  auto [producer, consumer] = zuzi::make_frame_ring(zuzi::FRAME_RING_CAPACITY);
  for (auto _ : state) {
    empty_when_full(state, consumer, n);
    zuzi::capture_block(false, session, producer, block.view());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

[[gnu::noinline]] bool push_one(zuzi::FrameProducer& producer, zuzi::StereoFrame f) { return !producer.push(f); }

void BM_PushPerFrame(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Block block(n);
  auto [producer, consumer] = zuzi::make_frame_ring(zuzi::FRAME_RING_CAPACITY);
  for (auto _ : state) {
    empty_when_full(state, consumer, n);
    for (std::size_t k = 0; k < n; ++k) {
      if (!push_one(producer, {block.left[k], block.right[k]})) break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainInterleave(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Block block(n);
  std::vector<zuzi::StereoFrame> flat(n);
  for (auto _ : state) {
    for (std::size_t k = 0; k < n; ++k) flat[k] = {block.left[k], block.right[k]};
    benchmark::DoNotOptimize(flat.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PlainInterleave)->Arg(32)->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK(BM_CaptureBlock)->Arg(32)->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK(BM_PushPerFrame)->Arg(32)->Arg(128)->Arg(512)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
