// A connection whose far end follows a script on a manual clock: bytes that arrive at given
// instants, an end of stream, and a page that takes only so many bytes. A read or write that
// would wait past what it was given moves the clock to its deadline and times out, so the code
// under test sees exactly the instants a real socket would show, without waiting for any.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/manual_clock.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;
using Ms = std::chrono::duration<double, std::milli>;

Bytes bytes_of(std::string_view text);

// One masked client frame with the given first byte (FIN and opcode) and a payload of at most 125 bytes.
Bytes client_frame(std::uint8_t b0, std::string_view payload);

struct ServerFrame {
  std::uint8_t b0 = 0;  // FIN and opcode
  Bytes payload;
  bool operator==(const ServerFrame&) const = default;
};
// The unmasked server frames in bytes; a trailing partial frame is left out.
std::vector<ServerFrame> server_frames(std::span<const std::uint8_t> bytes);

class ScriptedStream final : public net::ByteStream {
 public:
  explicit ScriptedStream(sys::ManualClock& clock) : clock_(clock) {}

  // Bytes the page sends, readable from `at` on (arrivals in the order of their instants). A
  // read whose deadline comes before them, or with them, times out.
  ScriptedStream& arrive(Ms at, std::span<const std::uint8_t> bytes);
  ScriptedStream& arrive(Ms at, std::string_view text) { return arrive(at, bytes_of(text)); }
  // The page closes its side at `at`: once what arrived before is read, reads see the end.
  ScriptedStream& close_at(Ms at);
  // The page takes this many bytes in all and then reads no more.
  ScriptedStream& take_at_most(std::size_t bytes) {
    capacity_ = bytes;
    return *this;
  }
  // Runs after every write that took bytes (on the caller's thread, inside write_some).
  std::function<void()> after_write;

  struct Write {
    Ms at;
    Bytes bytes;
  };
  const std::vector<Write>& writes() const { return writes_; }
  Bytes written() const;
  // The instants at which reads took bytes, and how many bytes they took in all.
  const std::vector<Ms>& read_times() const { return read_times_; }
  std::size_t bytes_read() const { return bytes_read_; }

  net::Result<std::size_t> read_some(std::span<std::uint8_t> into, Within within) override;
  net::Result<std::size_t> write_some(std::span<const std::uint8_t> bytes, Within within) override;
  net::Result<std::size_t> peek(Within within) override;

 private:
  struct Chunk {
    sys::Instant at;
    Bytes bytes;
    std::size_t taken = 0;
  };
  // True once a byte is readable or the end is reached; otherwise the clock is moved to the next
  // event before the deadline, or to the deadline (false).
  bool wait_for_input(Within within, net::SockError& error);
  Ms at_now() { return clock_.elapsed(); }

  sys::ManualClock& clock_;
  std::deque<Chunk> chunks_;
  std::optional<sys::Instant> closes_;
  std::size_t capacity_ = std::numeric_limits<std::size_t>::max();
  std::size_t taken_by_page_ = 0;
  std::vector<Write> writes_;
  std::vector<Ms> read_times_;
  std::size_t bytes_read_ = 0;
};

}  // namespace nettest
