#include "scripted_stream.h"

#include <algorithm>

namespace nettest {
namespace {

sys::Instant instant(Ms at) { return sys::Instant(std::chrono::duration_cast<sys::MonoClock::duration>(at)); }

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes client_frame(std::uint8_t b0, std::string_view payload) {
  Bytes f{b0, static_cast<std::uint8_t>(0x80 | payload.size()), 1, 2, 3, 4};
  for (std::size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<std::uint8_t>(payload[i] ^ (1 + (i & 3))));
  return f;
}

std::vector<ServerFrame> server_frames(std::span<const std::uint8_t> bytes) {
  std::vector<ServerFrame> frames;
  while (bytes.size() >= 2) {
    std::size_t n = bytes[1] & 0x7F, header = 2;
    if (n == 126) {
      if (bytes.size() < 4) break;
      n = std::size_t{bytes[2]} << 8 | bytes[3];
      header = 4;
    }
    if (bytes.size() < header + n) break;
    frames.push_back({bytes[0], Bytes(bytes.begin() + header, bytes.begin() + header + n)});
    bytes = bytes.subspan(header + n);
  }
  return frames;
}

ScriptedStream& ScriptedStream::arrive(Ms at, std::span<const std::uint8_t> bytes) {
  chunks_.push_back({instant(at), Bytes(bytes.begin(), bytes.end())});
  return *this;
}

ScriptedStream& ScriptedStream::close_at(Ms at) {
  closes_ = instant(at);
  return *this;
}

Bytes ScriptedStream::written() const {
  Bytes all;
  for (const Write& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
  return all;
}

bool ScriptedStream::wait_for_input(Within within, net::SockError& error) {
  const sys::Instant deadline = clock_.now() + within;
  for (;;) {
    const sys::Instant now = clock_.now();
    if (!chunks_.empty() && chunks_.front().at <= now) return true;
    if (chunks_.empty() && closes_ && *closes_ <= now) return true;
    const sys::Instant next = !chunks_.empty() ? chunks_.front().at : closes_.value_or(sys::Instant::max());
    if (next < deadline) {
      clock_.advance_to(next);
      continue;
    }
    if (within <= Within::zero()) {
      error = net::SockError::WouldBlock;
    } else {
      clock_.advance_to(deadline);
      error = net::SockError::TimedOut;
    }
    return false;
  }
}

net::Result<std::size_t> ScriptedStream::read_some(std::span<std::uint8_t> into, Within within) {
  net::SockError error = net::SockError::None;
  if (!wait_for_input(within, error)) return {0, error};
  if (chunks_.empty()) return {0, net::SockError::Closed};
  std::size_t n = 0;
  while (n < into.size() && !chunks_.empty() && chunks_.front().at <= clock_.now()) {
    Chunk& c = chunks_.front();
    const std::size_t k = std::min(into.size() - n, c.bytes.size() - c.taken);
    std::copy_n(c.bytes.begin() + static_cast<long>(c.taken), k, into.begin() + static_cast<long>(n));
    n += k;
    c.taken += k;
    if (c.taken == c.bytes.size()) chunks_.pop_front();
  }
  read_times_.push_back(at_now());
  bytes_read_ += n;
  return {n, net::SockError::None};
}

net::Result<std::size_t> ScriptedStream::peek(Within within) {
  net::SockError error = net::SockError::None;
  if (!wait_for_input(within, error)) return {0, error};
  return {chunks_.empty() ? 0u : 1u, net::SockError::None};
}

net::Result<std::size_t> ScriptedStream::write_some(std::span<const std::uint8_t> bytes, Within within) {
  const std::size_t room = capacity_ - taken_by_page_;
  if (room == 0) {
    if (within <= Within::zero()) return {0, net::SockError::WouldBlock};
    clock_.advance(within);
    return {0, net::SockError::TimedOut};
  }
  const std::size_t n = std::min(room, bytes.size());
  taken_by_page_ += n;
  writes_.push_back({at_now(), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))});
  if (after_write) after_write();
  return {n, net::SockError::None};
}

}  // namespace nettest
