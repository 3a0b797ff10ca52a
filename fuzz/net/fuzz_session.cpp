// libFuzzer target: one connection served by the bridge's own serve_connection (handshake with
// admission for a fixed code, the stream, the close) over a real socket pair. The input is what
// the page sends, cut into writes, with a pause on a manual clock and some audio frames after
// each write; the page reads everything the bridge sends. Must never crash or hang, and what the
// page receives must be a 101 then well-formed server frames carrying the frames in order, a
// bare 403, or nothing.
//
// Input: records of [length][pause ms][frames / 8][length bytes], repeated to the end.
//
// Everything runs on one thread: before each look at the socket the page's due writes are made,
// and a read that would have to wait for a write not yet due moves the clock on instead, so an
// execution never waits for real time and always takes the same course.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/manual_clock.h"
#include "platform/sys/thread_role.h"
#include "src/bridge/run_bridge.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace {

using namespace std::chrono_literals;

constexpr zuzi::PairingCode CODE = 12345678;
constexpr std::uint32_t RATE = 48000;

struct Write {
  sys::Instant at;
  std::span<const std::uint8_t> bytes;
  std::uint32_t frames;
};

// The page's end of the pair, acting on the manual clock from inside the bridge's own calls.
class PacedPage final : public net::ByteStream {
 public:
  PacedPage(net::Socket& server, net::Socket& page, std::vector<Write> script, sys::ManualClock& clock,
            zuzi::FrameProducer& producer)
      : server_(server), page_(page), script_(std::move(script)), clock_(clock), producer_(producer) {}

  net::Result<std::size_t> read_some(std::span<std::uint8_t> into, Within within) override {
    return looked([&] { return server_.read_some(into, Within::zero()); }, within);
  }
  net::Result<std::size_t> peek(Within within) override {
    return looked([&] { return server_.peek(Within::zero()); }, within);
  }
  net::Result<std::size_t> write_some(std::span<const std::uint8_t> bytes, Within within) override {
    const net::Result<std::size_t> r = server_.write_some(bytes, within);
    drain();
    return r;
  }

  // Everything the bridge sent, once it has closed its end (writes still due are not made).
  const std::vector<std::uint8_t>& finish() {
    drain();
    return received_;
  }

 private:
  template <class Look>
  net::Result<std::size_t> looked(Look look, Within within) {
    const sys::Instant deadline = clock_.now() + within;
    for (;;) {
      make_due_writes();
      const net::Result<std::size_t> r = look();
      if (r.error != net::SockError::WouldBlock) return r;
      if (next_ < script_.size() && script_[next_].at < deadline) {
        clock_.advance_to(script_[next_].at);
        continue;
      }
      if (within <= Within::zero()) return r;
      clock_.advance_to(deadline);
      return {0, net::SockError::TimedOut};
    }
  }

  void make_due_writes() {
    while (next_ < script_.size() && script_[next_].at <= clock_.now()) make_write(script_[next_++]);
    if (next_ == script_.size() && !half_closed_) {
      page_.shutdown_send();
      half_closed_ = true;
    }
  }

  void make_write(const Write& w) {
    if (!w.bytes.empty() &&
        net::send_all(page_, w.bytes, std::chrono::steady_clock::now() + 10s) != net::SockError::None) {
      __builtin_trap();  // the pair holds every input libFuzzer makes
    }
    std::vector<float> left(w.frames), right(w.frames, 0.5f);
    for (std::uint32_t k = 0; k < w.frames; ++k) left[k] = static_cast<float>(counter_ + k);
    counter_ += static_cast<std::uint32_t>(producer_.push_block(left.data(), right.data(), w.frames));
  }

  void drain() {
    for (;;) {
      std::uint8_t buf[65536];
      const net::Result<std::size_t> r = page_.read_some(buf, Within::zero());
      if (!r.ok()) return;
      received_.insert(received_.end(), buf, buf + r.value);
    }
  }

  net::Socket& server_;
  net::Socket& page_;
  std::vector<Write> script_;
  std::size_t next_ = 0;
  bool half_closed_ = false;
  sys::ManualClock& clock_;
  zuzi::FrameProducer& producer_;
  std::uint32_t counter_ = 0;
  std::vector<std::uint8_t> received_;
};

// After the 101: unmasked, unfragmented server frames only; packets of 4 + 8n bytes (n up to
// 2048) with the rate, their frames continuing one another; nothing after a close frame.
void check_stream(std::span<const std::uint8_t> bytes) {
  std::optional<float> last;
  bool closed = false;
  while (!bytes.empty()) {
    if (closed || bytes.size() < 2 || (bytes[0] & 0x70) != 0 || (bytes[0] & 0x80) == 0 || (bytes[1] & 0x80) != 0) {
      __builtin_trap();
    }
    std::size_t n = bytes[1] & 0x7F, header = 2;
    if (n == 127) __builtin_trap();  // no packet needs a 64-bit length
    if (n == 126) {
      if (bytes.size() < 4) __builtin_trap();
      n = std::size_t{bytes[2]} << 8 | bytes[3];
      header = 4;
    }
    if (bytes.size() < header + n) __builtin_trap();
    const std::span<const std::uint8_t> payload = bytes.subspan(header, n);
    switch (bytes[0] & 0x0F) {
      case 2: {
        if (n < 4 || (n - 4) % 8 != 0 || n > 4 + 8 * 2048) __builtin_trap();
        std::uint32_t rate;
        std::memcpy(&rate, payload.data(), 4);
        if (rate != RATE) __builtin_trap();
        for (std::size_t at = 4; at < n; at += 8) {
          float left;
          std::memcpy(&left, payload.data() + at, 4);
          if (last && left != *last + 1) __builtin_trap();
          last = left;
        }
        break;
      }
      case 10: break;  // a pong
      case 8: closed = true; break;
      default: __builtin_trap();
    }
    bytes = bytes.subspan(header + n);
  }
}

void check_answer(std::span<const std::uint8_t> got) {
  const std::string_view text(reinterpret_cast<const char*>(got.data()), got.size());
  if (got.empty()) return;
  if (text == "HTTP/1.1 403 Forbidden\r\n\r\n") return;
  if (!text.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) __builtin_trap();
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) __builtin_trap();
  check_stream(got.subspan(end + 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sys::set_thread_role(sys::ThreadRole::Bridge);
  sys::ManualClock clock;
  std::vector<Write> script;
  sys::Instant at = clock.now();
  for (std::size_t i = 0; i + 3 <= size;) {
    const std::size_t length = data[i];
    const auto pause = std::chrono::milliseconds(data[i + 1]);
    const std::uint32_t frames = 8u * data[i + 2];
    i += 3;
    const std::size_t take = length < size - i ? length : size - i;
    script.push_back({at, std::span(data + i, take), frames});
    i += take;
    at += pause;
  }

  net::Socket page;
  net::Result<net::Socket> server = net::Socket::local_pair(page);
  if (!server.ok() || !zuzi::prepare_connection(server.value)) return 0;
  zuzi::SessionState state;
  state.code = CODE;
  state.sample_rate = RATE;
  auto [producer, consumer] = zuzi::make_frame_ring(zuzi::FRAME_RING_CAPACITY);
  PacedPage paced(server.value, page, std::move(script), clock, producer);
  const bool admitted = zuzi::serve_connection(paced, state, consumer, CODE, clock);
  // The page's last write is followed by its end, which the next poll sees: a session that
  // outlives that by far more than a poll per byte sent has hung.
  if (clock.now() > at + std::chrono::milliseconds(60) * (size + 2) + 1s) __builtin_trap();
  if (admitted == (state.code.load() == CODE)) __builtin_trap();  // an admitted session releases its code
  server.value.close();
  check_answer(paced.finish());
  return 0;
}
