// The RFC 6455 frame codec: decoding a client frame from the bytes received so far, and
// encoding a server frame. Pure functions over bytes; nothing here touches a socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace net {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

enum class FrameError {
  none,
  unmasked,       // a client frame must be masked
  reserved_bits,  // no extension was agreed
  unknown_opcode,
  control_fragmented,  // control frames need FIN
  control_too_long,    // control payloads are at most 125 bytes
  too_long,            // payload above the caller's limit (or a length with the top bit set)
};

struct FrameHeader {
  bool fin = false;
  Opcode opcode = Opcode::continuation;
  std::uint8_t mask[4] = {};
  std::size_t header_length = 0;
  std::size_t payload_length = 0;
};

struct FrameDecode {
  enum class Status { need_more, frame, error } status = Status::need_more;
  // need_more: at least this many bytes in all are needed before the next call can progress.
  std::size_t need = 2;
  FrameHeader header;
  FrameError error = FrameError::none;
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
