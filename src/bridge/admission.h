// Who may open the stream: the page that asks for "/" and the current code with the Host
// "127.0.0.1:39741". Pure: reads only its arguments, changes nothing.
#pragma once
#include <optional>

#include "platform/net/http_head.h"
#include "platform/net/ws_handshake.h"
#include "src/session/session_state.h"

namespace zuzi {

// nullopt admits; otherwise the bare 403 to send.
using Refusal = std::optional<net::ErrorResponse>;

Refusal admit_request(PairingCode expected, const net::HttpRequest& request);

}  // namespace zuzi
