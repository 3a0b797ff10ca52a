// libFuzzer target: the request-head parser, the upgrade check and admission on any bytes.
// Must never crash, hang or read out of bounds; a complete head must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/http_head.h"
#include "platform/net/ws_handshake.h"
#include "src/bridge/admission.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const net::HeadParse p = net::parse_request_head(bytes);
  if (p.status != net::HeadStatus::Complete) return 0;
  if (p.length > size || p.length > net::MAX_HEAD_BYTES) __builtin_trap();
  if (p.request.fields.size() > net::MAX_HEADER_FIELDS) __builtin_trap();
  // The head alone parses the same: the parser never looks past the empty line.
  if (net::parse_request_head(bytes.substr(0, p.length)).request.target != p.request.target) __builtin_trap();
  if (net::is_websocket_upgrade(p.request)) {
    (void)net::switching_protocols_response(*p.request.find("Sec-WebSocket-Key"));
  }
  (void)zuzi::admit_request(12345678, p.request);
  return 0;
}
