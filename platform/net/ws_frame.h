// The RFC 6455 frame codec: decoding a client frame from the bytes received so far, and
// encoding a server frame. Pure functions over bytes; nothing here touches a socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace net {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

enum class FrameError {
  None,
  Unmasked,      // a client frame must be masked
  ReservedBits,  // no extension was agreed
  UnknownOpcode,
  ControlFragmented,  // control frames need FIN
  ControlTooLong,     // control payloads are at most 125 bytes
  TooLong,            // payload above the caller's limit (or a length with the top bit set)
};

struct FrameHeader {
  bool fin = false;
  Opcode opcode = Opcode::Continuation;
  std::uint8_t mask[4] = {};
  std::size_t header_length = 0;
  std::size_t payload_length = 0;
};

struct FrameDecode {
  enum class Status { NeedMore, Frame, Error } status = Status::NeedMore;
  // need_more: at least this many bytes in all are needed before the next call can progress.
  std::size_t need = 2;
  FrameHeader header;
  FrameError error = FrameError::None;
};

inline constexpr std::size_t MAX_CONTROL_PAYLOAD = 125;

// Looks at one client frame at the start of bytes. A frame is reported only once all its bytes
// are there; a protocol error as soon as the bytes that show it are.
FrameDecode decode_frame(std::span<const std::uint8_t> bytes, std::size_t max_payload);

// XORs payload with the masking key; offset is the payload position of payload[0].
void unmask(std::span<std::uint8_t> payload, const std::uint8_t (&key)[4], std::size_t offset = 0);

// Appends one unmasked server frame with FIN set.
void append_frame(std::vector<std::uint8_t>& out, Opcode opcode, std::span<const std::uint8_t> payload);

// Its header alone, for a payload of n bytes that the caller appends.
void append_frame_header(std::vector<std::uint8_t>& out, Opcode opcode, std::size_t n);

}  // namespace net
