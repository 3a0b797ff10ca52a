// The server side of one WebSocket connection: the opening handshake with an admission hook,
// reading one message at a time (pongs and close replies queued automatically), writing binary
// messages, flushing and closing. Each request head, message and flush has io_limit in all, on
// the given clock, and every byte operation waits only for what is left of it, so a peer that
// trickles bytes cannot hold the caller longer. It works on a ByteStream it does not own, never
// sleeps, never logs and never reads past the frame it decodes.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/net/http_head.h"
#include "platform/net/socket.h"
#include "platform/net/ws_frame.h"
#include "platform/net/ws_handshake.h"
#include "platform/sys/clock.h"

namespace net {

inline constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024;  // the page is expected to send only control frames

enum class Incoming { Ping, Pong, Close, Text, Binary, Error };

class WsEndpoint {
 public:
  WsEndpoint(ByteStream& io, std::chrono::milliseconds io_limit, sys::Clock& clock)
      : io_(&io), io_limit_(io_limit), clock_(&clock) {}

  // Whether the page has sent anything, without waiting: a byte waits (true) or not (false), or
  // nullopt when the page closed its side or the connection failed.
  std::optional<bool> has_input();

  // Reads frames until one message is complete or a control frame arrives. A ping queues its
  // pong for the next write; a close queues the reply that close() sends.
  Incoming read_message();

  // One unmasked binary message, then any pong owed, in one flush. False on any failure, or
  // when the connection is already closing or broken.
  bool write_binary(std::span<const std::uint8_t> payload);

  // The same in two steps, with no copy of the payload: room for `size` bytes behind the frame
  // header in the output buffer, which the caller fills before send_binary. The buffer keeps its
  // capacity, so messages no larger than the last one allocate nothing.
  std::span<std::uint8_t> binary_payload(std::size_t size);
  bool send_binary();
  // Grows the output buffer once to hold `bytes`, so that no message up to that size allocates.
  void reserve_output(std::size_t bytes) { out_.reserve(bytes); }

  bool flush();

  // Sends the close frame owed (an empty one unless the page closed first) and flushes,
  // ignoring errors. Does not wait for the page's answer.
  void close();

 private:
  bool read_exact_into_frame(std::size_t total, sys::Instant deadline);
  Incoming fail_read();

  ByteStream* io_;  // neither owned: they outlive the endpoint
  std::chrono::milliseconds io_limit_;
  sys::Clock* clock_;
  std::vector<std::uint8_t> frame_;    // bytes of the frame being decoded, never more
  std::vector<std::uint8_t> message_;  // fragments of a data message so far
  std::optional<Opcode> message_op_;   // set while a fragmented message is open
  std::optional<std::vector<std::uint8_t>> pending_pong_;
  std::vector<std::uint8_t> out_;
  std::size_t message_at_ = 0;  // where the message from binary_payload begins in out_
  bool peer_closed_ = false;    // the page's close frame was read; its reply waits in out_
  bool read_broken_ = false;    // a read failed or the page broke the protocol
  bool write_broken_ = false;   // a write failed: nothing more goes out
  bool closing_ = false;        // our close frame was queued
};

using AdmitHook = std::function<std::optional<ErrorResponse>(const HttpRequest&)>;

// Reads one request head (at most MAX_HEAD_BYTES, within io_limit in all), checks it is a valid
// upgrade, asks admit once, then writes the 101 or the refusal within io_limit. Returns the open
// endpoint on io, or nothing after a refusal, a malformed or incomplete head, bytes after the
// head, or any I/O error; the caller then closes the connection.
std::optional<WsEndpoint> server_handshake(ByteStream& io, const AdmitHook& admit, std::chrono::milliseconds io_limit,
                                           sys::Clock& clock);

}  // namespace net
