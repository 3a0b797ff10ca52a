// The pure half of the server's opening handshake (RFC 6455 section 4.2): is this request a
// valid upgrade, and the bytes of the answers. No socket here.
#pragma once
#include <string>
#include <string_view>

#include "platform/net/http_head.h"

namespace net {

// An answer that refuses the upgrade: the status line and the empty line, nothing else.
struct ErrorResponse {
  int status = 403;
  std::string reason = "Forbidden";
};

// GET, HTTP/1.1 or later, Connection holding "upgrade", Upgrade "websocket",
// Sec-WebSocket-Version 13 and a Sec-WebSocket-Key; letter case of the tokens ignored.
bool is_websocket_upgrade(const HttpRequest& req);

std::string websocket_accept_key(std::string_view client_key);

// 101 with exactly Connection, Upgrade and Sec-WebSocket-Accept.
std::string switching_protocols_response(std::string_view client_key);

std::string error_response_bytes(const ErrorResponse& refusal);

}  // namespace net
