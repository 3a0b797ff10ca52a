// What a close frame from the page says, and the close frame that answers it (RFC 6455
// section 7.4). Pure functions over payload bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace net {

struct ClosePayload {
  bool has_code = false;
  std::uint16_t code = 0;
  std::vector<std::uint8_t> reason;  // UTF-8
};

// nullopt for a payload that is no valid close body: one byte alone, or a reason that is not UTF-8.
std::optional<ClosePayload> parse_close_payload(std::span<const std::uint8_t> payload);

// The reply repeats the page's code and reason; a code outside 1000-1003, 1007-1013 and
// 3000-4999 is answered with 1002 "Protocol violation" instead.
std::vector<std::uint8_t> close_reply_payload(const ClosePayload& received);

bool is_utf8(std::span<const std::uint8_t> bytes);

}  // namespace net
