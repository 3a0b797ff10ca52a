// The socket layer over Winsock or POSIX. The only file that sees the platform's socket API;
// the per-platform differences stay in the shim at the top. Never logs, never throws.
#include "socket.h"

#include <algorithm>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace net {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr int SEND_FLAGS = 0;

// Winsock needs one start-up per process; it is never undone, which is harmless at exit.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SockError last_error() {
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK: return SockError::would_block;
    case WSAETIMEDOUT: return SockError::timed_out;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN: return SockError::closed;
    case WSAEADDRINUSE:
    case WSAEACCES: return SockError::addr_in_use;
    default: return SockError::other;
  }
}

void close_native(Native s) { closesocket(s); }

SockError set_mode(Native s, bool nonblocking) {
  u_long on = nonblocking ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &on) == 0 ? SockError::none : last_error();
}

SockError set_timeout(Native s, int option, unsigned ms) {
  DWORD value = ms;
  return setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0 ? SockError::none
                                                                                                     : last_error();
}

// No other socket may bind this address while the listener lives, not even one that asks to share it.
SockError prepare_listener(Native s) {
  BOOL on = TRUE;
  return setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? SockError::none
             : last_error();
}

// Winsock has no signals to interrupt a call: each call is made once, as it is.
enum Wait : short { FOR_READ, FOR_WRITE };
template <class Call>
auto call_once_more_if_interrupted(Native, Wait, bool, Deadline, Call call) {
  return call(0);
}
#else
using Native = int;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed peer is an error value, not a signal

bool winsock_ready() { return true; }

SockError last_error() {
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return SockError::would_block;
    case ETIMEDOUT: return SockError::timed_out;
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ECONNABORTED: return SockError::closed;
    case EADDRINUSE: return SockError::addr_in_use;
    default: return SockError::other;
  }
}

void close_native(Native s) { ::close(s); }

SockError set_mode(Native s, bool nonblocking) {
  const int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return last_error();
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, wanted) == 0 ? SockError::none : last_error();
}

SockError set_timeout(Native s, int option, unsigned ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? SockError::none : last_error();
}

// A blocking call that a signal handler interrupted fails with EINTR, even under SA_RESTART once
// the socket has a time-out, and a host's handlers (child processes, profilers, crash reports)
// are not ours to change. Such a call is made again, and only for what is left of its deadline:
// poll waits out the rest, so the call itself no longer blocks and a stream of signals can
// neither fail it nor restart its bound.
enum Wait : short { FOR_READ = POLLIN, FOR_WRITE = POLLOUT };

// 1 when the socket is ready, 0 when the deadline passed first, -1 on another error.
int wait_ready(Native s, Wait wait, Deadline deadline) {
  for (;;) {
    int ms = -1;
    if (deadline != NO_DEADLINE) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return 0;
      const auto rounded_up = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      ms = static_cast<int>(std::min<long long>(rounded_up, INT_MAX));
    }
    pollfd p{s, static_cast<short>(wait), 0};
    const int n = ::poll(&p, 1, ms);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// call(flags) makes the socket call with extra flags (MSG_DONTWAIT once it is made again).
template <class Call>
auto call_once_more_if_interrupted(Native s, Wait wait, bool nonblocking, Deadline deadline, Call call) {
  auto r = call(0);
  bool again = false;
  // After a retry EAGAIN only means "not yet" (poll may wake early); a first call's EAGAIN is
  // the socket's own time-out, reported as it always was.
  while (r < 0 && (errno == EINTR || (again && !nonblocking && (errno == EAGAIN || errno == EWOULDBLOCK)))) {
    if (!nonblocking) {
      const int ready = wait_ready(s, wait, deadline);
      if (ready == 0) {
        errno = EAGAIN;  // the time-out, as a blocking call reports it
        return r;
      }
      if (ready < 0) return r;
    }
    again = true;
    r = call(MSG_DONTWAIT);
  }
  return r;
}

// Linux keeps the port of every connection the bridge closed first (TIME_WAIT, 60 s) and, without
// SO_REUSEADDR, refuses to bind a new listener meanwhile: the next pairing would show a busy
// port for a minute. On Linux the option never lets a second socket listen on a listening
// address (that would take SO_REUSEPORT), so the port stays exclusive.
SockError prepare_listener(Native s) {
  int on = 1;
  return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? SockError::none : last_error();
}
#endif

// POSIX reports a blocking read or write whose time-out ran out as EAGAIN, and Wine reports a
// non-blocking read that finds nothing as WSAETIMEDOUT once a read time-out is set. The mode
// tells which one was meant.
SockError io_error(bool nonblocking) {
  const SockError e = last_error();
  if (e == SockError::would_block || e == SockError::timed_out) {
    return nonblocking ? SockError::would_block : SockError::timed_out;
  }
  return e;
}

sockaddr_in to_sockaddr(Ipv4Endpoint at) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(at.port);
  std::memcpy(&sa.sin_addr, at.addr, 4);
  return sa;
}

Native native(std::uintptr_t h) { return static_cast<Native>(h); }

// Without a deadline of its own, a blocking call is bound by the socket's time-out from now.
Deadline bound(Deadline deadline, unsigned timeout_ms) {
  if (deadline != NO_DEADLINE || timeout_ms == 0) return deadline;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

Result<Socket> Socket::listen_tcp(Ipv4Endpoint at, int backlog) {
  if (!winsock_ready()) return {{}, SockError::other};
  const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (static_cast<Handle>(s) == INVALID) return {{}, last_error()};
  Socket sock(static_cast<Handle>(s));
  if (const SockError e = prepare_listener(s); e != SockError::none) return {{}, e};
  const sockaddr_in sa = to_sockaddr(at);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return {{}, last_error()};
  if (::listen(s, backlog) != 0) return {{}, last_error()};
  return {std::move(sock), SockError::none};
}

Result<Socket> Socket::connect_tcp(Ipv4Endpoint to) {
  if (!winsock_ready()) return {{}, SockError::other};
  const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (static_cast<Handle>(s) == INVALID) return {{}, last_error()};
  Socket sock(static_cast<Handle>(s));
  const sockaddr_in sa = to_sockaddr(to);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return {{}, last_error()};
  return {std::move(sock), SockError::none};
}

Result<Socket> Socket::accept() {
  Native s;
#ifdef _WIN32
  s = ::accept(native(handle_), nullptr, nullptr);
#else
  do {
    s = ::accept(native(handle_), nullptr, nullptr);
  } while (s < 0 && errno == EINTR);
#endif
  if (static_cast<Handle>(s) == INVALID) return {{}, io_error(nonblocking_)};
  Socket accepted(static_cast<Handle>(s));
#ifdef _WIN32
  accepted.nonblocking_ = nonblocking_;  // Winsock hands out accepted sockets in the listener's mode
#endif
  return {std::move(accepted), SockError::none};
}

SockError Socket::set_nonblocking(bool on) {
  const SockError e = set_mode(native(handle_), on);
  if (e == SockError::none) nonblocking_ = on;
  return e;
}
SockError Socket::set_read_timeout_ms(unsigned ms) {
  const SockError e = set_timeout(native(handle_), SO_RCVTIMEO, ms);
  if (e == SockError::none) read_timeout_ms_ = ms;
  return e;
}
SockError Socket::set_write_timeout_ms(unsigned ms) {
  const SockError e = set_timeout(native(handle_), SO_SNDTIMEO, ms);
  if (e == SockError::none) write_timeout_ms_ = ms;
  return e;
}

SockError Socket::set_no_delay(bool on) {
  int value = on ? 1 : 0;
  return setsockopt(native(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? SockError::none
             : last_error();
}

Result<std::size_t> Socket::recv(std::span<std::uint8_t> into, Deadline deadline) {
  const int want = static_cast<int>(into.size() > 1 << 30 ? 1 << 30 : into.size());
  const Native s = native(handle_);
  const auto got =
      call_once_more_if_interrupted(s, FOR_READ, nonblocking_, bound(deadline, read_timeout_ms_), [&](int flags) {
        return ::recv(s, reinterpret_cast<char*>(into.data()), want, flags);
      });
  if (got < 0) return {0, io_error(nonblocking_)};
  if (got == 0 && want > 0) return {0, SockError::closed};
  return {static_cast<std::size_t>(got), SockError::none};
}

Result<std::size_t> Socket::send(std::span<const std::uint8_t> bytes, Deadline deadline) {
  const int want = static_cast<int>(bytes.size() > 1 << 30 ? 1 << 30 : bytes.size());
  const Native s = native(handle_);
  const auto put =
      call_once_more_if_interrupted(s, FOR_WRITE, nonblocking_, bound(deadline, write_timeout_ms_), [&](int flags) {
        return ::send(s, reinterpret_cast<const char*>(bytes.data()), want, SEND_FLAGS | flags);
      });
  if (put < 0) return {0, io_error(nonblocking_)};
  return {static_cast<std::size_t>(put), SockError::none};
}

Result<std::size_t> Socket::peek_byte(Deadline deadline) {
  char byte;
  const Native s = native(handle_);
  const auto got = call_once_more_if_interrupted(s, FOR_READ, nonblocking_, bound(deadline, read_timeout_ms_),
                                                 [&](int flags) { return ::recv(s, &byte, 1, MSG_PEEK | flags); });
  if (got < 0) return {0, io_error(nonblocking_)};
  return {static_cast<std::size_t>(got), SockError::none};
}

Result<std::uint16_t> Socket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(native(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {0, last_error()};
  return {ntohs(sa.sin_port), SockError::none};
}

void Socket::close() {
  if (handle_ == INVALID) return;
  close_native(native(handle_));
  handle_ = INVALID;
}

SockError send_all(Socket& sock, std::span<const std::uint8_t> bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const Result<std::size_t> r = sock.send(bytes, deadline);
    if (!r.ok()) return r.error;
    if (r.value == 0) return SockError::closed;  // a socket that accepts no bytes
    bytes = bytes.subspan(r.value);
    if (!bytes.empty() && std::chrono::steady_clock::now() > deadline) return SockError::timed_out;
  }
  return SockError::none;
}

}  // namespace net
