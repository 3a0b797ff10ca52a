// Frame decoding and encoding as RFC 6455 section 5 lays it out. Pure.
#include "ws_frame.h"

namespace net {
namespace {

bool known_opcode(std::uint8_t op) { return op <= 2 || (op >= 8 && op <= 10); }

}  // namespace

FrameDecode decode_frame(std::span<const std::uint8_t> bytes, std::size_t max_payload) {
  FrameDecode d;
  auto fail = [&d](FrameError e) {
    d.status = FrameDecode::Status::Error;
    d.error = e;
    return d;
  };
  if (bytes.size() < 2) return d;

  const std::uint8_t b0 = bytes[0], b1 = bytes[1];
  const std::uint8_t op = b0 & 0x0F;
  d.header.fin = (b0 & 0x80) != 0;
  if ((b0 & 0x70) != 0) return fail(FrameError::ReservedBits);
  if (!known_opcode(op)) return fail(FrameError::UnknownOpcode);
  d.header.opcode = static_cast<Opcode>(op);
  const bool control = op >= 8;
  if (control && !d.header.fin) return fail(FrameError::ControlFragmented);
  if ((b1 & 0x80) == 0) return fail(FrameError::Unmasked);

  const std::uint8_t len7 = b1 & 0x7F;
  if (control && len7 > MAX_CONTROL_PAYLOAD) return fail(FrameError::ControlTooLong);
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  d.header.header_length = 2 + ext + 4;
  if (bytes.size() < d.header.header_length) {
    d.need = d.header.header_length;
    return d;
  }

  std::uint64_t length = len7;
  if (ext > 0) {
    length = 0;
    for (std::size_t i = 0; i < ext; ++i) length = length << 8 | bytes[2 + i];
  }
  if (length > max_payload) return fail(FrameError::TooLong);
  d.header.payload_length = static_cast<std::size_t>(length);
  for (int i = 0; i < 4; ++i) d.header.mask[i] = bytes[2 + ext + i];

  const std::size_t total = d.header.header_length + d.header.payload_length;
  if (bytes.size() < total) {
    d.need = total;
    return d;
  }
  d.status = FrameDecode::Status::Frame;
  d.need = total;
  return d;
}

void unmask(std::span<std::uint8_t> payload, const std::uint8_t (&key)[4], std::size_t offset) {
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[(offset + i) & 3];
}

void append_frame(std::vector<std::uint8_t>& out, Opcode opcode, std::span<const std::uint8_t> payload) {
  append_frame_header(out, opcode, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

void append_frame_header(std::vector<std::uint8_t>& out, Opcode opcode, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
  if (n < 126) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(std::uint64_t{n} >> shift));
  }
}

}  // namespace net
