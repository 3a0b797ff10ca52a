// The close-code rule and close payload parsing. Pure.
#include "ws_close.h"

#include <string_view>

#include "platform/sys/utf8.h"

namespace net {
namespace {

bool acceptable_code(std::uint16_t c) {
  return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1013) || (c >= 3000 && c <= 4999);
}

void put_code(std::vector<std::uint8_t>& out, std::uint16_t code) {
  out.push_back(static_cast<std::uint8_t>(code >> 8));
  out.push_back(static_cast<std::uint8_t>(code));
}

}  // namespace

bool is_utf8(std::span<const std::uint8_t> s) { return sys::is_valid_utf8(s); }

std::optional<ClosePayload> parse_close_payload(std::span<const std::uint8_t> payload) {
  ClosePayload out;
  if (payload.empty()) return out;
  if (payload.size() == 1) return std::nullopt;
  out.has_code = true;
  out.code = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
  const auto reason = payload.subspan(2);
  if (!is_utf8(reason)) return std::nullopt;
  out.reason.assign(reason.begin(), reason.end());
  return out;
}

std::vector<std::uint8_t> close_reply_payload(const ClosePayload& received) {
  std::vector<std::uint8_t> out;
  if (!received.has_code) return out;
  if (!acceptable_code(received.code)) {
    static constexpr std::string_view VIOLATION = "Protocol violation";
    put_code(out, 1002);
    out.insert(out.end(), VIOLATION.begin(), VIOLATION.end());
    return out;
  }
  put_code(out, received.code);
  out.insert(out.end(), received.reason.begin(), received.reason.end());
  return out;
}

}  // namespace net
