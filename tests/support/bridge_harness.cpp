// A stand-in plug-in for the wire tests: owns a SessionState and a ring, runs run_bridge on its
// own thread, and takes one command per line on stdin, answering each with one line:
//   code N | rate N | push N | pushbits LHEX RHEX | flags | wait FIELD VALUE MS |
//   audio on FRAMES PERIOD_US | audio off | shutdown | quit
// Frames from push and audio carry a running counter c: left = c, right = -c - 0.5.
// Only one producer may exist, so push is refused while the audio thread runs.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "src/bridge/run_bridge.h"

namespace {

using namespace std::chrono_literals;

struct Harness {
  zuzi::SharedSession state = std::make_shared<zuzi::SessionState>();
  zuzi::FrameProducer producer;
  std::thread bridge;
  std::thread audio;
  std::atomic<bool> audio_running{false};
  std::atomic<std::uint64_t> audio_blocks{0};
  std::atomic<std::uint64_t> audio_dropped{0};
  std::uint32_t counter = 0;

  std::size_t push_counted(std::uint32_t n) {
    std::vector<float> left(n), right(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      left[k] = static_cast<float>(counter + k);
      right[k] = -static_cast<float>(counter + k) - 0.5f;
    }
    const std::size_t in = producer.push_block(left.data(), right.data(), n);
    counter += static_cast<std::uint32_t>(in);
    return in;
  }

  // Behaves like the host's audio thread with the capture gate: pushes only while connected.
  void audio_loop(std::uint32_t frames, std::chrono::microseconds period) {
    auto next = sys::now();
    while (audio_running.load()) {
      next += period;
      if (state->connected.load(std::memory_order_relaxed)) {
        const std::size_t in = push_counted(frames);
        audio_dropped += frames - in;
      }
      ++audio_blocks;
      sys::sleep_for(next - sys::now());
    }
  }

  bool field(const std::string& name, std::uint32_t& out) const {
    if (name == "code") out = state->code.load();
    else if (name == "connected") out = state->connected.load();
    else if (name == "port_busy") out = state->port_busy.load();
    else return false;
    return true;
  }

  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "code" || cmd == "rate") {
      std::uint32_t v = 0;
      in >> v;
      (cmd == "code" ? state->code : state->sample_rate).store(v);
      return "ok";
    }
    if (cmd == "push" || cmd == "pushbits") {
      if (audio_running.load()) return "busy";
      if (cmd == "push") {
        std::uint32_t n = 0;
        in >> n;
        return "pushed " + std::to_string(push_counted(n));
      }
      std::uint32_t l = 0, r = 0;
      in >> std::hex >> l >> r;
      const bool ok = !producer.push({std::bit_cast<float>(l), std::bit_cast<float>(r)});
      return ok ? "pushed 1" : "pushed 0";
    }
    if (cmd == "flags") {
      return "code=" + std::to_string(state->code.load()) + " connected=" + std::to_string(state->connected.load()) +
             " port_busy=" + std::to_string(state->port_busy.load());
    }
    if (cmd == "wait") {
      std::string name;
      std::uint32_t want = 0, ms = 0, now = 0;
      in >> name >> want >> ms;
      const auto until = sys::now() + std::chrono::milliseconds(ms);
      while (field(name, now) && now != want && sys::now() < until) sys::sleep_for(1ms);
      return field(name, now) && now == want ? "ok" : "timeout";
    }
    if (cmd == "audio") {
      std::string mode;
      in >> mode;
      if (mode == "on" && !audio_running.load()) {
        std::uint32_t frames = 128, period_us = 2667;
        in >> frames >> period_us;
        audio_running = true;
        audio = std::thread([this, frames, period_us] { audio_loop(frames, std::chrono::microseconds(period_us)); });
        return "ok";
      }
      if (mode == "off" && audio_running.load()) {
        audio_running = false;
        audio.join();
        return "blocks=" + std::to_string(audio_blocks.load()) + " dropped=" + std::to_string(audio_dropped.load());
      }
      return "error";
    }
    if (cmd == "shutdown") {
      state->shutdown.store(true);
      if (bridge.joinable()) bridge.join();
      return "stopped";
    }
    return "error";
  }
};

}  // namespace

int main() {
  Harness h;
  auto [producer, consumer] = zuzi::make_frame_ring(zuzi::FRAME_RING_CAPACITY);
  h.producer = std::move(producer);
  h.bridge = std::thread(zuzi::run_bridge, h.state, std::move(consumer));
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::cout << h.run(line) << std::endl;
  }
  if (h.audio_running.load()) h.run("audio off");
  h.run("shutdown");
  return 0;
}
