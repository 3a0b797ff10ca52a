// libFuzzer target: the frame decoder and the close-payload rule on any bytes. Must never crash
// or read out of bounds, and must agree with itself when fed the input a piece at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/ws_close.h"
#include "platform/net/ws_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t LIMIT = 64 * 1024;
  const std::span<const std::uint8_t> bytes(data, size);
  const net::FrameDecode whole = net::decode_frame(bytes, LIMIT);

  // Growing the input only as far as each answer asks must reach the same verdict.
  std::size_t have = 0;
  net::FrameDecode step;
  for (int guard = 0; guard < 8; ++guard) {
    step = net::decode_frame(bytes.first(have < size ? have : size), LIMIT);
    if (step.status != net::FrameDecode::Status::NeedMore) break;
    if (step.need <= have) __builtin_trap();  // must always ask for more than it has
    if (step.need > size) break;
    have = step.need;
  }
  if (step.status != whole.status) __builtin_trap();

  if (whole.status == net::FrameDecode::Status::Frame) {
    const net::FrameHeader& h = whole.header;
    if (h.header_length + h.payload_length > size || h.payload_length > LIMIT) __builtin_trap();
    std::vector<std::uint8_t> payload(data + h.header_length, data + h.header_length + h.payload_length);
    net::unmask(payload, h.mask);
    if (h.opcode == net::Opcode::Close) {
      if (const auto body = net::parse_close_payload(payload)) {
        if (net::close_reply_payload(*body).size() > net::MAX_CONTROL_PAYLOAD) __builtin_trap();
      }
    }
  }
  return 0;
}
