// The bridge thread's body: the outer cycle (listen while a code is set, one accept per pass),
// the handshake, the streaming loop and the session's end. Owns the listener, the connection
// and the consumer; takes no lock and logs nothing.
#include "run_bridge.h"

#include <optional>

#include "platform/net/socket.h"
#include "platform/net/ws_endpoint.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread_role.h"
#include "src/bridge/admission.h"
#include "src/bridge/audio_packet.h"
#include "src/bridge/bridge_constants.h"
#include "src/bridge/stream.h"

namespace zuzi {
namespace {

constexpr net::Ipv4Endpoint LISTEN_AT{{127, 0, 0, 1}, BRIDGE_PORT};

bool stop_requested(const SessionState& s) { return s.shutdown.load(std::memory_order_relaxed); }

void stream_session(SessionState& state, FrameConsumer& consumer, net::WsEndpoint& ws, PairingCode admitted,
                    sys::Clock& clock) {
  ZUZI_EXPECT_THREAD(Bridge);
  // The largest flush: a full packet behind its 4-byte frame header, and the longest pong.
  ws.reserve_output(4 + audio_packet_size(MAX_PACKET_FRAMES) + 2 + net::MAX_CONTROL_PAYLOAD);
  consumer.drain();  // stale frames never reach the new page, so this comes before `connected`
  state.connected.store(true, std::memory_order_relaxed);
  sys::Instant last_send = clock.now();
  sys::Instant last_poll = last_send;
  for (;;) {
    if (state.code.load(std::memory_order_relaxed) != admitted || stop_requested(state)) break;
    if (clock.now() - last_poll >= POLL_INTERVAL) {
      if (poll_step(ws) == PollOutcome::End) break;
      last_poll = clock.now();
    }
    const SendOutcome sent = send_step(ws, consumer, state, last_send, clock);
    if (sent == SendOutcome::Failed) break;
    if (sent == SendOutcome::Sent) last_send = clock.now();
  }
  // `connected` falls before the code is released, so the editor never shows a free code on air.
  state.connected.store(false, std::memory_order_relaxed);
  PairingCode expected = admitted;
  state.code.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
  close_stream(ws);
}

}  // namespace

// Blocking mode is set here, before the handshake, so a page whose request arrives a moment
// after its connect is still read (Windows hands out accepted sockets in the listener's
// non-blocking mode).
bool prepare_connection(net::Socket& conn) {
  if (conn.set_read_timeout_ms(IO_TIMEOUT_MS) != net::SockError::None) return false;
  if (conn.set_write_timeout_ms(IO_TIMEOUT_MS) != net::SockError::None) return false;
  (void)conn.set_no_delay(true);
  return conn.set_nonblocking(false) == net::SockError::None;
}

bool serve_connection(net::ByteStream& conn, SessionState& state, FrameConsumer& consumer, PairingCode code,
                      sys::Clock& clock) {
  std::optional<net::WsEndpoint> ws = net::server_handshake(
      conn, [code](const net::HttpRequest& req) { return admit_request(code, req); },
      std::chrono::milliseconds(IO_TIMEOUT_MS), clock);
  if (!ws) return false;
  stream_session(state, consumer, *ws, code, clock);
  return true;
}

void run_bridge(SharedSession shared, FrameConsumer consumer) {
  run_bridge_on(sys::real_clock(), std::move(shared), std::move(consumer));
}

void run_bridge_on(sys::Clock& clock, SharedSession shared, FrameConsumer consumer) {
  sys::set_thread_role(sys::ThreadRole::Bridge);
  SessionState& state = *shared;
  std::optional<net::Socket> listener;
  while (!stop_requested(state)) {
    clock.sleep_for(CYCLE_PAUSE);
    const PairingCode code = state.code.load(std::memory_order_relaxed);
    if (code == 0) {
      listener.reset();
      continue;
    }
    if (!listener) {
      net::Result<net::Socket> bound = net::Socket::listen_tcp(LISTEN_AT, LISTEN_BACKLOG);
      if (!bound.ok()) {
        state.port_busy.store(true, std::memory_order_relaxed);
        continue;
      }
      if (bound.value.set_nonblocking(true) != net::SockError::None) continue;
      listener.emplace(std::move(bound.value));
      state.port_busy.store(false, std::memory_order_relaxed);
    }
    net::Result<net::Socket> accepted = listener->accept();
    if (!accepted.ok() || !prepare_connection(accepted.value)) continue;
    serve_connection(accepted.value, state, consumer, code, clock);
  }
  // The listener closes here; the arguments are released when this frame unwinds.
}

}  // namespace zuzi
