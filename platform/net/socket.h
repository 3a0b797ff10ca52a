// TCP sockets on IPv4: the few operations the bridge needs, over Winsock or POSIX, with every
// failure returned as a value. Never throws and never logs. A blocking read or write waits only
// for what is left of its deadline, its first try included, however the wait is interrupted.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/sys/clock.h"

namespace net {

enum class SockError {
  None,
  WouldBlock,  // non-blocking operation found nothing to do
  TimedOut,    // a read or write time-out ran out
  Closed,      // the peer closed or reset the connection
  AddrInUse,   // another socket holds the address
  Other,
};

template <class T>
struct Result {
  T value{};
  SockError error = SockError::None;
  bool ok() const { return error == SockError::None; }
};

struct Ipv4Endpoint {
  std::uint8_t addr[4];
  std::uint16_t port;
};

inline constexpr Ipv4Endpoint LOOPBACK{{127, 0, 0, 1}, 0};

// When a blocking call must have ended. NO_DEADLINE: the socket's own time-out, from the start
// of the call.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline NO_DEADLINE = Deadline::max();

// The few byte operations the WebSocket endpoint makes on a connection. Each is given what is
// left of its caller's deadline and waits no longer; with nothing left it only takes what is
// already there (and reports would_block when there is nothing). A socket implements it, and so
// does the scripted stream of the tests.
class ByteStream {
 public:
  using Within = std::chrono::nanoseconds;

  // At least one byte, or an error: closed at the end of the stream.
  virtual Result<std::size_t> read_some(std::span<std::uint8_t> into, Within within) = 0;
  virtual Result<std::size_t> write_some(std::span<const std::uint8_t> bytes, Within within) = 0;
  // value 1: a byte waits (not taken); value 0: the peer closed.
  virtual Result<std::size_t> peek(Within within) = 0;

 protected:
  ~ByteStream() = default;
};

// Move-only owner of one socket; closing is implicit on destruction.
class Socket final : public ByteStream {
 public:
  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept
      : handle_(other.handle_),
        nonblocking_(other.nonblocking_),
        read_timeout_ms_(other.read_timeout_ms_),
        write_timeout_ms_(other.write_timeout_ms_) {
    other.handle_ = INVALID;
  }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      nonblocking_ = other.nonblocking_;
      read_timeout_ms_ = other.read_timeout_ms_;
      write_timeout_ms_ = other.write_timeout_ms_;
      other.handle_ = INVALID;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Binds and listens. No option that lets two listeners share the address is set; on Windows
  // the listener also takes the address exclusively, so no other process can bind over it.
  static Result<Socket> listen_tcp(Ipv4Endpoint at, int backlog);
  // Blocking connect; used by tests and benchmarks as a client.
  static Result<Socket> connect_tcp(Ipv4Endpoint to);
  // Two connected stream sockets with no address (POSIX only: elsewhere SockError::Other), for
  // driving the bridge's code over a real socket without a port.
  static Result<Socket> local_pair(Socket& other_end);

  Result<Socket> accept();  // honours the listener's blocking mode
  SockError set_nonblocking(bool on);
  SockError set_read_timeout_ms(unsigned ms);
  SockError set_write_timeout_ms(unsigned ms);
  SockError set_no_delay(bool on);

  // In blocking mode each call waits at most until `deadline` (a signal or an early wake-up
  // does not restart the bound); a deadline already passed makes one try without waiting,
  // which reports would_block when it finds nothing. In non-blocking mode the deadline is moot.
  Result<std::size_t> recv(std::span<std::uint8_t> into, Deadline deadline = NO_DEADLINE);  // 0 bytes: closed
  Result<std::size_t> send(std::span<const std::uint8_t> bytes, Deadline deadline = NO_DEADLINE);
  // Looks at the next byte without taking it. value 1 = a byte waits; 0 = the peer closed.
  Result<std::size_t> peek_byte(Deadline deadline = NO_DEADLINE);

  Result<std::size_t> read_some(std::span<std::uint8_t> into, Within within) override {
    return recv(into, from_now(within));
  }
  Result<std::size_t> write_some(std::span<const std::uint8_t> bytes, Within within) override {
    return send(bytes, from_now(within));
  }
  Result<std::size_t> peek(Within within) override { return peek_byte(from_now(within)); }

  // Ends the sending direction: the peer reads the end of the stream once it has read the rest.
  SockError shutdown_send();

  Result<std::uint16_t> local_port() const;
  bool is_open() const { return handle_ != INVALID; }
  void close();

 private:
  using Handle = std::uintptr_t;  // SOCKET on Windows, int on POSIX
  static constexpr Handle INVALID = ~Handle{0};
  explicit Socket(Handle h) : handle_(h) {}
  // Saturates: what is left of NO_DEADLINE is NO_DEADLINE again.
  static Deadline from_now(Within within) {
    const Deadline now = std::chrono::steady_clock::now();
    if (within >= Deadline::max() - now) return NO_DEADLINE;
    return now + (within.count() > 0 ? within : Within::zero());
  }
  Handle handle_ = INVALID;
  bool nonblocking_ = false;      // the mode as last set (or inherited on accept)
  unsigned read_timeout_ms_ = 0;  // as last set; 0 waits without end
  unsigned write_timeout_ms_ = 0;
};

// What is left until deadline on clock; nothing once it has come (NO_DEADLINE never comes).
std::optional<ByteStream::Within> time_left(sys::Instant deadline, sys::Clock& clock);

// Writes all of bytes, one write after another, each within what is left until deadline on clock;
// fails on the first write that does not progress, and with timed_out once the deadline has come
// before the last byte (a peer that reads a trickle would otherwise hold every write just inside
// its own time-out).
SockError write_all(ByteStream& io, std::span<const std::uint8_t> bytes, sys::Instant deadline, sys::Clock& clock);

// The same on the real clock, for a socket; NO_DEADLINE bounds each send by the socket's own
// write time-out only.
inline SockError send_all(Socket& sock, std::span<const std::uint8_t> bytes, Deadline deadline = NO_DEADLINE) {
  return write_all(sock, bytes, deadline, sys::real_clock());
}

}  // namespace net
