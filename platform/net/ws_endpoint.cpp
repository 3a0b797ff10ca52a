// The WebSocket server endpoint over a byte stream. Decoding lives in ws_frame and ws_close;
// this file only moves bytes within their deadlines and keeps the connection's state.
#include "ws_endpoint.h"

#include <algorithm>
#include <string>

#include "platform/net/ws_close.h"
#include "platform/net/ws_frame.h"

namespace net {

std::optional<WsEndpoint> server_handshake(ByteStream& io, const AdmitHook& admit, std::chrono::milliseconds io_limit,
                                           sys::Clock& clock) {
  const sys::Instant read_by = clock.now() + io_limit;
  std::string head;
  HeadParse parse;
  for (;;) {
    const std::optional<ByteStream::Within> left = time_left(read_by, clock);
    if (!left) return std::nullopt;
    std::uint8_t chunk[2048];
    const std::size_t room = MAX_HEAD_BYTES + 1 - head.size();
    const Result<std::size_t> got = io.read_some(std::span(chunk, room < sizeof chunk ? room : sizeof chunk), *left);
    if (!got.ok()) return std::nullopt;
    head.append(reinterpret_cast<const char*>(chunk), got.value);
    parse = parse_request_head(head);
    if (parse.status == HeadStatus::Malformed) return std::nullopt;
    if (parse.status == HeadStatus::Complete) break;
  }
  if (parse.length != head.size()) return std::nullopt;  // the client spoke before our answer
  if (!is_websocket_upgrade(parse.request)) return std::nullopt;

  const std::string accept = switching_protocols_response(*parse.request.find("Sec-WebSocket-Key"));
  const std::optional<ErrorResponse> refusal = admit(parse.request);
  const std::string answer = refusal ? error_response_bytes(*refusal) : accept;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.data());
  if (write_all(io, std::span(bytes, answer.size()), clock.now() + io_limit, clock) != SockError::None || refusal) {
    return std::nullopt;
  }
  return WsEndpoint(io, io_limit, clock);
}

bool WsEndpoint::read_exact_into_frame(std::size_t total, sys::Instant deadline) {
  while (frame_.size() < total) {
    const std::optional<ByteStream::Within> left = time_left(deadline, *clock_);
    if (!left) return false;
    const std::size_t have = frame_.size();
    frame_.resize(total);
    const Result<std::size_t> got = io_->read_some(std::span(frame_).subspan(have), *left);
    frame_.resize(have + got.value);
    if (!got.ok()) return false;
  }
  return true;
}

std::optional<bool> WsEndpoint::has_input() {
  const Result<std::size_t> peek = io_->peek(ByteStream::Within::zero());
  if (peek.error == SockError::WouldBlock) return false;
  if (!peek.ok() || peek.value == 0) return std::nullopt;
  return true;
}

Incoming WsEndpoint::fail_read() {
  read_broken_ = true;
  return Incoming::Error;
}

Incoming WsEndpoint::read_message() {
  if (read_broken_ || peer_closed_) return Incoming::Error;
  const sys::Instant deadline = clock_->now() + io_limit_;
  for (;;) {
    frame_.clear();
    FrameDecode d;
    for (;;) {
      d = decode_frame(frame_, MAX_MESSAGE_BYTES);
      if (d.status == FrameDecode::Status::Error) return fail_read();
      if (d.status == FrameDecode::Status::Frame) break;
      if (!read_exact_into_frame(d.need, deadline)) return fail_read();
    }
    const FrameHeader& h = d.header;
    std::span<std::uint8_t> payload = std::span(frame_).subspan(h.header_length, h.payload_length);
    unmask(payload, h.mask);

    switch (h.opcode) {
      case Opcode::Ping:
        pending_pong_.emplace(payload.begin(), payload.end());  // only the latest ping is answered
        return Incoming::Ping;
      case Opcode::Pong: return Incoming::Pong;
      case Opcode::Close: {
        const std::optional<ClosePayload> body = parse_close_payload(payload);
        if (!body) return fail_read();
        peer_closed_ = true;
        if (!closing_) {
          append_frame(out_, Opcode::Close, close_reply_payload(*body));
          closing_ = true;
        }
        return Incoming::Close;
      }
      case Opcode::Continuation:
        if (!message_op_) return fail_read();
        break;
      case Opcode::Text:
      case Opcode::Binary:
        if (message_op_) return fail_read();
        message_op_ = h.opcode;
        break;
    }
    if (message_.size() + payload.size() > MAX_MESSAGE_BYTES) return fail_read();
    message_.insert(message_.end(), payload.begin(), payload.end());
    if (h.fin) {
      const Incoming kind = *message_op_ == Opcode::Text ? Incoming::Text : Incoming::Binary;
      message_.clear();
      message_op_.reset();
      return kind;
    }
  }
}

bool WsEndpoint::flush() {
  if (write_broken_) return false;
  const SockError e = write_all(*io_, out_, clock_->now() + io_limit_, *clock_);
  out_.clear();
  if (e != SockError::None) write_broken_ = true;
  return e == SockError::None;
}

bool WsEndpoint::write_binary(std::span<const std::uint8_t> payload) {
  const std::span<std::uint8_t> room = binary_payload(payload.size());
  std::copy(payload.begin(), payload.end(), room.begin());
  return send_binary();
}

std::span<std::uint8_t> WsEndpoint::binary_payload(std::size_t size) {
  message_at_ = out_.size();  // behind a close reply still owed, which must survive it
  append_frame_header(out_, Opcode::Binary, size);
  const std::size_t at = out_.size();
  out_.resize(at + size);
  return std::span(out_).subspan(at);
}

bool WsEndpoint::send_binary() {
  if (closing_ || read_broken_ || write_broken_) {
    out_.resize(message_at_);
    return false;
  }
  if (pending_pong_) {
    append_frame(out_, Opcode::Pong, *pending_pong_);
    pending_pong_.reset();
  }
  return flush();
}

void WsEndpoint::close() {
  if (!closing_) {
    append_frame(out_, Opcode::Close, {});
    closing_ = true;
  }
  flush();
}

}  // namespace net
