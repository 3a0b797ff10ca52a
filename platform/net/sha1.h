// SHA-1 (RFC 3174) over a byte string: only for the WebSocket accept key, never for security.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace net {

std::array<std::uint8_t, 20> sha1(std::string_view bytes);

}  // namespace net
