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
    case WSAEWOULDBLOCK: return SockError::WouldBlock;
    case WSAETIMEDOUT: return SockError::TimedOut;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN: return SockError::Closed;
    case WSAEADDRINUSE:
    case WSAEACCES: return SockError::AddrInUse;
    default: return SockError::Other;
  }
}

void close_native(Native s) { closesocket(s); }

SockError set_mode(Native s, bool nonblocking) {
  u_long on = nonblocking ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &on) == 0 ? SockError::None : last_error();
}

SockError set_timeout(Native s, int option, unsigned ms) {
  DWORD value = ms;
  return setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0 ? SockError::None
                                                                                                     : last_error();
}

// No other socket may bind this address while the listener lives, not even one that asks to share it.
SockError prepare_listener(Native s) {
  BOOL on = TRUE;
  return setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? SockError::None
             : last_error();
}

enum Wait : short { ForRead, ForWrite };

// 1 when the socket is ready (or has an error to report), 0 when the deadline passed first, -1
// when the wait itself failed. A deadline already passed still looks once, without waiting.
int wait_ready(Native s, Wait wait, Deadline deadline) {
  timeval tv{};
  timeval* limit = nullptr;
  if (deadline != NO_DEADLINE) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    const long long us = std::clamp<long long>(left.count(), 0, 1000LL * INT_MAX);
    tv.tv_sec = static_cast<long>(us / 1000000);
    tv.tv_usec = static_cast<long>(us % 1000000);
    limit = &tv;
  }
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const int n = ::select(0, wait == ForRead ? &ready : nullptr, wait == ForWrite ? &ready : nullptr, &failed, limit);
  return n > 0 ? 1 : n == 0 ? 0 : -1;
}

// A socket found readable answers a blocking recv at once. A writable one may still hold a
// blocking send until all of it is buffered, so the send is made in non-blocking mode and takes
// what fits.
template <class Call>
long long try_now(Native s, Wait wait, Call call) {
  if (wait == ForRead) return call(0);
  if (set_mode(s, true) != SockError::None) return -1;
  const long long r = call(0);
  const int err = WSAGetLastError();
  set_mode(s, false);
  WSASetLastError(err);
  return r;
}

// A blocking recv on a socket not yet readable would block: the wait comes first.
constexpr bool TRY_BEFORE_WAITING = false;
bool not_yet() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool interrupted() { return false; }  // Winsock calls are not interrupted by signals
void report_would_block() { WSASetLastError(WSAEWOULDBLOCK); }
void report_timed_out() { WSASetLastError(WSAETIMEDOUT); }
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
    case EINPROGRESS: return SockError::WouldBlock;
    case ETIMEDOUT: return SockError::TimedOut;
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ECONNABORTED: return SockError::Closed;
    case EADDRINUSE: return SockError::AddrInUse;
    default: return SockError::Other;
  }
}

void close_native(Native s) { ::close(s); }

SockError set_mode(Native s, bool nonblocking) {
  const int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return last_error();
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, wanted) == 0 ? SockError::None : last_error();
}

SockError set_timeout(Native s, int option, unsigned ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? SockError::None : last_error();
}

// A blocking call that a signal handler interrupted fails with EINTR, even under SA_RESTART once
// the socket has a time-out, and a host's handlers (child processes, profilers, crash reports)
// are not ours to change. So a bounded call never blocks in the call itself: poll waits for what
// is left of the deadline and the call is then made without waiting, and a stream of signals can
// neither fail it nor restart its bound.
enum Wait : short { ForRead = POLLIN, ForWrite = POLLOUT };

// 1 when the socket is ready (or has an error to report), 0 when the deadline passed first, -1
// when the wait itself failed. A deadline already passed still looks once, without waiting.
int wait_ready(Native s, Wait wait, Deadline deadline) {
  for (;;) {
    int ms = -1;
    if (deadline != NO_DEADLINE) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ms = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    pollfd p{s, static_cast<short>(wait), 0};
    const int n = ::poll(&p, 1, ms);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

template <class Call>
long long try_now(Native, Wait, Call call) {
  return call(MSG_DONTWAIT);
}

constexpr bool TRY_BEFORE_WAITING = true;  // MSG_DONTWAIT never waits
bool not_yet() { return errno == EAGAIN || errno == EWOULDBLOCK; }
bool interrupted() { return errno == EINTR; }
void report_would_block() { errno = EWOULDBLOCK; }
void report_timed_out() { errno = ETIMEDOUT; }

// Linux keeps the port of every connection the bridge closed first (TIME_WAIT, 60 s) and, without
// SO_REUSEADDR, refuses to bind a new listener meanwhile: the next pairing would show a busy
// port for a minute. On Linux the option never lets a second socket listen on a listening
// address (that would take SO_REUSEPORT), so the port stays exclusive.
SockError prepare_listener(Native s) {
  int on = 1;
  return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? SockError::None : last_error();
}
#endif

// One read or write. In non-blocking mode it is made once (again only after a signal). In
// blocking mode with a deadline it never blocks in the call itself: where the call can be made
// without waiting (POSIX) it is tried first, so a look with no time left is one call; otherwise
// it waits for readiness within what is left and then makes the call, and goes on so until the
// call does something or the deadline has passed, so a wake-up that finds nothing after all
// cannot stretch the bound. With no time left at the start it reports would_block, having
// waited for nothing; once it has waited, timed_out. Without any deadline it blocks in the call.
template <class Call>
long long bounded_call(Native s, Wait wait, bool nonblocking, Deadline deadline, Call call) {
  long long r;
  if (nonblocking || deadline == NO_DEADLINE) {
    do {
      r = call(0);
    } while (r < 0 && interrupted());
    return r;
  }
  const auto done = [](long long result) { return result >= 0 || !(not_yet() || interrupted()); };
  const bool had_time = std::chrono::steady_clock::now() < deadline;
  if constexpr (TRY_BEFORE_WAITING) {
    r = try_now(s, wait, call);
    if (done(r)) return r;
  }
  for (;;) {
    if (TRY_BEFORE_WAITING || had_time) {
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    const int ready = wait_ready(s, wait, deadline);
    if (ready < 0) return -1;
    if (ready > 0) {
      r = try_now(s, wait, call);
      if (done(r)) return r;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (had_time) report_timed_out();
  else report_would_block();
  return -1;
}

// POSIX reports a blocking read or write whose time-out ran out as EAGAIN, and Wine reports a
// non-blocking read that finds nothing as WSAETIMEDOUT once a read time-out is set. The mode
// tells which one was meant.
SockError io_error(bool nonblocking, Deadline deadline) {
  const SockError e = last_error();
  if (!nonblocking && deadline != NO_DEADLINE) return e;  // bounded_call said which
  if (e == SockError::WouldBlock || e == SockError::TimedOut) {
    return nonblocking ? SockError::WouldBlock : SockError::TimedOut;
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
  if (!winsock_ready()) return {{}, SockError::Other};
  const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (static_cast<Handle>(s) == INVALID) return {{}, last_error()};
  Socket sock(static_cast<Handle>(s));
  if (const SockError e = prepare_listener(s); e != SockError::None) return {{}, e};
  const sockaddr_in sa = to_sockaddr(at);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return {{}, last_error()};
  if (::listen(s, backlog) != 0) return {{}, last_error()};
  return {std::move(sock), SockError::None};
}

Result<Socket> Socket::connect_tcp(Ipv4Endpoint to) {
  if (!winsock_ready()) return {{}, SockError::Other};
  const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (static_cast<Handle>(s) == INVALID) return {{}, last_error()};
  Socket sock(static_cast<Handle>(s));
  const sockaddr_in sa = to_sockaddr(to);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return {{}, last_error()};
  return {std::move(sock), SockError::None};
}

Result<Socket> Socket::local_pair(Socket& other_end) {
#ifdef _WIN32
  (void)other_end;
  return {{}, SockError::Other};
#else
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {{}, last_error()};
  other_end = Socket(static_cast<Handle>(fds[1]));
  return {Socket(static_cast<Handle>(fds[0])), SockError::None};
#endif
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
  if (static_cast<Handle>(s) == INVALID) return {{}, io_error(nonblocking_, NO_DEADLINE)};
  Socket accepted(static_cast<Handle>(s));
#ifdef _WIN32
  accepted.nonblocking_ = nonblocking_;  // Winsock hands out accepted sockets in the listener's mode
#endif
  return {std::move(accepted), SockError::None};
}

SockError Socket::set_nonblocking(bool on) {
  const SockError e = set_mode(native(handle_), on);
  if (e == SockError::None) nonblocking_ = on;
  return e;
}
SockError Socket::set_read_timeout_ms(unsigned ms) {
  const SockError e = set_timeout(native(handle_), SO_RCVTIMEO, ms);
  if (e == SockError::None) read_timeout_ms_ = ms;
  return e;
}
SockError Socket::set_write_timeout_ms(unsigned ms) {
  const SockError e = set_timeout(native(handle_), SO_SNDTIMEO, ms);
  if (e == SockError::None) write_timeout_ms_ = ms;
  return e;
}

SockError Socket::set_no_delay(bool on) {
  int value = on ? 1 : 0;
  return setsockopt(native(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? SockError::None
             : last_error();
}

Result<std::size_t> Socket::recv(std::span<std::uint8_t> into, Deadline deadline) {
  const int want = static_cast<int>(into.size() > 1 << 30 ? 1 << 30 : into.size());
  const Native s = native(handle_);
  const Deadline by = bound(deadline, read_timeout_ms_);
  const auto got = bounded_call(s, ForRead, nonblocking_, by, [&](int flags) -> long long {
    return ::recv(s, reinterpret_cast<char*>(into.data()), want, flags);
  });
  if (got < 0) return {0, io_error(nonblocking_, by)};
  if (got == 0 && want > 0) return {0, SockError::Closed};
  return {static_cast<std::size_t>(got), SockError::None};
}

Result<std::size_t> Socket::send(std::span<const std::uint8_t> bytes, Deadline deadline) {
  const int want = static_cast<int>(bytes.size() > 1 << 30 ? 1 << 30 : bytes.size());
  const Native s = native(handle_);
  const Deadline by = bound(deadline, write_timeout_ms_);
  const auto put = bounded_call(s, ForWrite, nonblocking_, by, [&](int flags) -> long long {
    return ::send(s, reinterpret_cast<const char*>(bytes.data()), want, SEND_FLAGS | flags);
  });
  if (put < 0) return {0, io_error(nonblocking_, by)};
  return {static_cast<std::size_t>(put), SockError::None};
}

Result<std::size_t> Socket::peek_byte(Deadline deadline) {
  char byte;
  const Native s = native(handle_);
  const Deadline by = bound(deadline, read_timeout_ms_);
  const auto got = bounded_call(s, ForRead, nonblocking_, by,
                                [&](int flags) -> long long { return ::recv(s, &byte, 1, MSG_PEEK | flags); });
  if (got < 0) return {0, io_error(nonblocking_, by)};
  return {static_cast<std::size_t>(got), SockError::None};
}

Result<std::uint16_t> Socket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(native(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {0, last_error()};
  return {ntohs(sa.sin_port), SockError::None};
}

SockError Socket::shutdown_send() {
#ifdef _WIN32
  const int how = SD_SEND;
#else
  const int how = SHUT_WR;
#endif
  return ::shutdown(native(handle_), how) == 0 ? SockError::None : last_error();
}

void Socket::close() {
  if (handle_ == INVALID) return;
  close_native(native(handle_));
  handle_ = INVALID;
}

std::optional<ByteStream::Within> time_left(sys::Instant deadline, sys::Clock& clock) {
  const auto left = deadline - clock.now();
  if (left <= sys::MonoClock::duration::zero()) return std::nullopt;
  return std::chrono::duration_cast<ByteStream::Within>(left);
}

SockError write_all(ByteStream& io, std::span<const std::uint8_t> bytes, sys::Instant deadline, sys::Clock& clock) {
  while (!bytes.empty()) {
    const std::optional<ByteStream::Within> left = time_left(deadline, clock);
    if (!left) return SockError::TimedOut;
    const Result<std::size_t> r = io.write_some(bytes, *left);
    if (!r.ok()) return r.error;
    if (r.value == 0) return SockError::Closed;  // a connection that accepts no bytes
    bytes = bytes.subspan(r.value);
  }
  return SockError::None;
}

}  // namespace net
