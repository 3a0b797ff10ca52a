// Standard base64 (RFC 4648, with padding) for the WebSocket accept key. Encoding only.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace net {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace net
