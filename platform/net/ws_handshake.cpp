// Validity of an opening request and the answer bytes. Pure.
#include "ws_handshake.h"

#include "platform/net/base64.h"
#include "platform/net/sha1.h"

namespace net {
namespace {

bool has_upgrade_token(std::string_view value) {
  while (!value.empty()) {
    const std::size_t cut = value.find_first_of(", ");
    const std::string_view token = value.substr(0, cut);
    if (equals_ignoring_case(token, "upgrade")) return true;
    if (cut == std::string_view::npos) break;
    value.remove_prefix(cut + 1);
  }
  return false;
}

}  // namespace

bool is_websocket_upgrade(const HttpRequest& req) {
  if (req.method != "GET") return false;
  if (req.version_major < 1 || (req.version_major == 1 && req.version_minor < 1)) return false;
  const std::string* connection = req.find("Connection");
  const std::string* upgrade = req.find("Upgrade");
  const std::string* version = req.find("Sec-WebSocket-Version");
  return connection && has_upgrade_token(*connection) && upgrade && equals_ignoring_case(*upgrade, "websocket") &&
         version && *version == "13" && req.find("Sec-WebSocket-Key") != nullptr;
}

std::string websocket_accept_key(std::string_view client_key) {
  std::string joined(client_key);
  joined += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return base64_encode(sha1(joined));
}

std::string switching_protocols_response(std::string_view client_key) {
  return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " +
         websocket_accept_key(client_key) + "\r\n\r\n";
}

std::string error_response_bytes(const ErrorResponse& refusal) {
  return "HTTP/1.1 " + std::to_string(refusal.status) + " " + refusal.reason + "\r\n\r\n";
}

}  // namespace net
