// Benchmarks of the bridge thread over real loopback sockets on the product's port (run them in
// a network namespace of their own): push-to-arrival latency at 128-frame blocks and 48 kHz,
// the bridge thread's CPU time idle and streaming, and the highest sample rate streamed with no
// ring drop, and how long a page that never reads is streamed to before the bridge gives up.
// Each is reported next to a peer measured in the same run where there is one. Builds for Linux
// and, given a Google Benchmark built for MinGW, for Windows to run under Wine.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "bench/core/pin.h"
#endif
#include "platform/net/socket.h"
#include "platform/sys/clock.h"
#include "src/bridge/run_bridge.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef _WIN32
void pin_to_core(int core, pthread_t thread) { SetThreadAffinityMask(pthread_gethandle(thread), DWORD_PTR{1} << core); }

double thread_cpu_seconds(std::thread& t) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(pthread_gethandle(t.native_handle()), &created, &ended, &kernel, &user)) return 0;
  auto seconds = [](FILETIME f) {
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}
#else
double thread_cpu_seconds(std::thread& t) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
#endif

// Reads the server's unmasked frames; hands each binary payload to on_packet.
struct Client {
  net::Socket sock;
  std::vector<std::uint8_t> buf;
  std::size_t start = 0;

  bool connect(std::uint32_t code) {
    for (int i = 0; i < 400 && !sock.is_open(); ++i) {
      auto r = net::Socket::connect_tcp({{127, 0, 0, 1}, 39741});
      if (r.ok()) sock = std::move(r.value);
      else std::this_thread::sleep_for(5ms);
    }
    if (!sock.is_open()) return false;
    sock.set_no_delay(true);
    sock.set_read_timeout_ms(2000);
    const std::string req = "GET /" + std::to_string(code) +
                            " HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    net::send_all(sock, std::span(reinterpret_cast<const std::uint8_t*>(req.data()), req.size()));
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      std::uint8_t b;
      auto r = sock.recv(std::span(&b, 1));
      if (!r.ok()) return false;
      head += static_cast<char>(b);
    }
    return head.starts_with("HTTP/1.1 101");
  }

  // One frame's payload, or false on error / close.
  bool next(std::vector<std::uint8_t>& payload) {
    for (;;) {
      const std::size_t have = buf.size() - start;
      if (have >= 2) {
        const std::uint8_t* p = buf.data() + start;
        std::size_t n = p[1] & 0x7F, hl = 2;
        if (n == 126 && have >= 4) {
          n = std::size_t{p[2]} << 8 | p[3];
          hl = 4;
        }
        if (!(n == 126 && hl == 2) && have >= hl + n) {
          if ((p[0] & 0x0F) != 2) return false;
          payload.assign(p + hl, p + hl + n);
          start += hl + n;
          return true;
        }
      }
      if (start > 0) {
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(start));
        start = 0;
      }
      std::uint8_t chunk[65536];
      auto r = sock.recv(chunk);
      if (!r.ok()) return false;
      buf.insert(buf.end(), chunk, chunk + r.value);
    }
  }
};

// A bridge thread with its own state and ring, and the producing end for the benchmark.
struct Rig {
  zuzi::SharedSession state = std::make_shared<zuzi::SessionState>();
  zuzi::FrameProducer producer;
  std::thread bridge;

  Rig() {
    auto [p, c] = zuzi::make_frame_ring(zuzi::FRAME_RING_CAPACITY);
    producer = std::move(p);
    state->sample_rate.store(48000);
    bridge = std::thread(zuzi::run_bridge, state, std::move(c));
    if (getenv("ZUZI_BENCH_PIN")) pin_to_core(3, bridge.native_handle());
  }
  ~Rig() {
    state->shutdown.store(true);
    bridge.join();
  }
};

// The sequence number of a block travels in the left sample of its first frame.
void push_block(zuzi::FrameProducer& producer, std::uint32_t seq, std::uint32_t frames, std::uint64_t& dropped) {
  static thread_local std::vector<float> left, right;
  left.assign(frames, 0.0f);
  right.assign(frames, 0.0f);
  left[0] = static_cast<float>(seq);
  dropped += frames - producer.push_block(left.data(), right.data(), frames);
}

void wait_until(Clock::time_point t) {
  if (t - Clock::now() > 200us) sys::sleep_for(t - Clock::now() - 100us);
  while (Clock::now() < t) {
  }
}

struct Percentiles {
  double median_ms, p99_ms;
};

Percentiles percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0};
  return {v[v.size() / 2] * 1e3, v[std::min(v.size() - 1, v.size() * 99 / 100)] * 1e3};
}

constexpr std::uint32_t BLOCK = 128;
constexpr auto BLOCK_PERIOD = std::chrono::nanoseconds(1'000'000'000LL * BLOCK / 48000);

// Latency of a block from its push to the client's read of the packet that carries its first frame.
void BM_BridgeLatency(benchmark::State& st) {
  const int blocks = 2000;  // about 5.3 s of audio
  for (auto _ : st) {
    Rig rig;
    rig.state->code.store(31415926);
    Client client;
    if (!client.connect(31415926)) {
      st.SkipWithError("no connection");
      return;
    }
    while (!rig.state->connected.load()) std::this_thread::sleep_for(1ms);
    std::vector<Clock::time_point> pushed(blocks);
    std::vector<double> latency;
    std::thread reader([&] {
      std::vector<std::uint8_t> payload;
      std::uint32_t frame_index = 0;
      while (latency.size() < static_cast<std::size_t>(blocks) && client.next(payload)) {
        const auto now = Clock::now();
        for (std::size_t off = 4; off + 8 <= payload.size(); off += 8, ++frame_index) {
          if (frame_index % BLOCK == 0)
            latency.push_back(std::chrono::duration<double>(now - pushed[frame_index / BLOCK]).count());
        }
      }
    });
    if (getenv("ZUZI_BENCH_PIN")) pin_to_core(4, reader.native_handle());
    std::uint64_t dropped = 0;
    auto next = Clock::now();
    for (int b = 0; b < blocks; ++b) {
      wait_until(next);
      pushed[b] = Clock::now();
      push_block(rig.producer, static_cast<std::uint32_t>(b), BLOCK, dropped);
      next += BLOCK_PERIOD;
    }
    reader.join();
    const Percentiles p = percentiles(latency);
    st.counters["median_ms"] = p.median_ms;
    st.counters["p99_ms"] = p.p99_ms;
    st.counters["dropped"] = static_cast<double>(dropped);
  }
}

// The peer: the same bytes written to the socket by the pushing thread itself, at once. This is
// the floor set by loopback TCP and the client's read; the bridge adds its pacing on top.
void BM_DirectSendLatency(benchmark::State& st) {
  const int blocks = 2000;
  for (auto _ : st) {
    auto listener = net::Socket::listen_tcp(net::LOOPBACK, 4);
    const std::uint16_t port = listener.value.local_port().value;
    net::Socket client = std::move(net::Socket::connect_tcp({{127, 0, 0, 1}, port}).value);
    net::Socket server = std::move(listener.value.accept().value);
    server.set_no_delay(true);
    client.set_read_timeout_ms(2000);
    std::vector<Clock::time_point> pushed(blocks);
    std::vector<double> latency;
    const std::size_t packet = 4 + 8 * BLOCK + 4;  // header and length as in a 2-byte-length frame
    std::thread reader([&] {
      std::vector<std::uint8_t> buf(packet);
      for (int b = 0; b < blocks; ++b) {
        std::size_t have = 0;
        while (have < packet) {
          auto r = client.recv(std::span(buf).subspan(have));
          if (!r.ok()) return;
          have += r.value;
        }
        latency.push_back(std::chrono::duration<double>(Clock::now() - pushed[b]).count());
      }
    });
    if (getenv("ZUZI_BENCH_PIN")) pin_to_core(4, reader.native_handle());
    std::vector<std::uint8_t> bytes(packet, 0);
    auto next = Clock::now();
    for (int b = 0; b < blocks; ++b) {
      wait_until(next);
      pushed[b] = Clock::now();
      net::send_all(server, bytes);
      next += BLOCK_PERIOD;
    }
    reader.join();
    const Percentiles p = percentiles(latency);
    st.counters["median_ms"] = p.median_ms;
    st.counters["p99_ms"] = p.p99_ms;
  }
}

// How long the CPU figures measure: 3 s, or ZUZI_BENCH_CPU_SECONDS. Under Wine a thread's CPU time
// comes in 10 ms steps, which only a longer span makes small beside the idle figures.
std::chrono::duration<double> cpu_span() {
  const char* text = std::getenv("ZUZI_BENCH_CPU_SECONDS");
  const double seconds = text ? std::atof(text) : 0.0;
  return std::chrono::duration<double>(seconds > 0 ? seconds : 3.0);
}

// The bridge thread's CPU time per second of wall time: idle (code set, listening, no page) and
// streaming 48 kHz in 128-frame blocks to a reading client.
void BM_BridgeCpu(benchmark::State& st) {
  const bool streaming = st.range(0) != 0;
  for (auto _ : st) {
    Rig rig;
    rig.state->code.store(27182818);
    Client client;
    std::thread reader;
    std::atomic<bool> stop{false};
    if (streaming) {
      if (!client.connect(27182818)) {
        st.SkipWithError("no connection");
        return;
      }
      while (!rig.state->connected.load()) std::this_thread::sleep_for(1ms);
      reader = std::thread([&] {
        std::vector<std::uint8_t> payload;
        while (!stop.load() && client.next(payload)) {
        }
      });
    } else {
      std::this_thread::sleep_for(100ms);  // the listener is bound
    }
    const double cpu0 = thread_cpu_seconds(rig.bridge);
    const auto wall0 = Clock::now();
    std::uint64_t dropped = 0;
    auto next = wall0;
    const auto span = cpu_span();
    for (std::uint32_t b = 0; Clock::now() - wall0 < span; ++b) {
      wait_until(next);
      if (streaming) push_block(rig.producer, b, BLOCK, dropped);
      next += BLOCK_PERIOD;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = thread_cpu_seconds(rig.bridge) - cpu0;
    st.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    if (streaming) {
      st.counters["client_cpu_percent"] = 100.0 * thread_cpu_seconds(reader) / wall;
      stop = true;
      rig.state->code.store(0);  // ends the session; the reader sees the close
      reader.join();
    }
  }
}

// The peers for the CPU figures: a thread that only sleeps, 25 ms at a time as the idle bridge
// must, or 2 ms at a time as a streaming bridge must between blocks.
void BM_SleepLoopCpu(benchmark::State& st) {
  const auto pause = std::chrono::milliseconds(st.range(0));
  for (auto _ : st) {
    std::atomic<bool> stop{false};
    std::thread t([&] {
      while (!stop.load()) sys::sleep_for(pause);
    });
    std::this_thread::sleep_for(100ms);
    const double cpu0 = thread_cpu_seconds(t);
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(cpu_span());
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    st.counters["cpu_percent_of_core"] = 100.0 * (thread_cpu_seconds(t) - cpu0) / wall;
    stop = true;
    t.join();
  }
}

// The highest rate (in multiples of 48 kHz) streamed for 2 s with no frame dropped at the ring
// and every frame received, 512-frame blocks; tries 1, 2, 4, ... 256 times 48 kHz.
void BM_BridgeMaxRate(benchmark::State& st) {
  for (auto _ : st) {
    int best = 0;
    for (int mult = 1; mult <= 256; mult *= 2) {
      Rig rig;
      rig.state->sample_rate.store(48000u * static_cast<unsigned>(mult));
      const std::uint32_t code = 16180339 + static_cast<std::uint32_t>(mult);
      rig.state->code.store(code);
      Client client;
      if (!client.connect(code)) break;
      while (!rig.state->connected.load()) std::this_thread::sleep_for(1ms);
      constexpr std::uint32_t frames = 512;
      const auto period = std::chrono::nanoseconds(1'000'000'000LL * frames / (48000LL * mult));
      const std::uint64_t blocks = 2 * 48000ULL * static_cast<unsigned>(mult) / frames;
      std::atomic<std::uint64_t> received{0};
      std::thread reader([&] {
        std::vector<std::uint8_t> payload;
        while (received.load() < blocks * frames && client.next(payload)) received += (payload.size() - 4) / 8;
      });
      pin_to_core(4, reader.native_handle());
      std::uint64_t dropped = 0;
      auto next = Clock::now();
      for (std::uint64_t b = 0; b < blocks; ++b) {
        wait_until(next);
        push_block(rig.producer, static_cast<std::uint32_t>(b), frames, dropped);
        next += period;
      }
      const auto deadline = Clock::now() + 2s;
      while (received.load() < blocks * frames && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
      const bool ok = dropped == 0 && received.load() == blocks * frames;
      rig.state->code.store(0);
      reader.join();
      if (!ok) {
        st.counters["failed_dropped"] = static_cast<double>(dropped);
        st.counters["failed_missing"] = static_cast<double>(blocks * frames - received.load());
        break;
      }
      best = mult;
    }
    st.counters["max_rate_x48k"] = best;
  }
}

// A page that connects and then never reads, while audio flows at 48 kHz in 128-frame blocks:
// how long the bridge goes on until it gives up (the loopback buffers fill, then one flush runs
// out its 200 ms write bound).
void BM_StalledReaderGivenUp(benchmark::State& st) {
  for (auto _ : st) {
    Rig rig;
    constexpr std::uint32_t code = 14142135;
    rig.state->code.store(code);
    Client client;
    if (!client.connect(code)) {
      st.SkipWithError("no connection");
      return;
    }
    while (!rig.state->connected.load()) std::this_thread::sleep_for(1ms);
    const auto start = Clock::now();
    std::uint64_t dropped = 0;
    auto next = start;
    for (std::uint32_t seq = 0; rig.state->connected.load() && Clock::now() - start < 120s; ++seq) {
      push_block(rig.producer, seq, 128, dropped);
      next += 2667us;
      wait_until(next);
    }
    st.counters["given_up_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    st.counters["dropped_frames"] = static_cast<double>(dropped);
  }
}

BENCHMARK(BM_BridgeLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectSendLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SleepLoopCpu)->Arg(25)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeMaxRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StalledReaderGivenUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
