// The socket layer and the WebSocket endpoint over real loopback connections on ephemeral
// ports: exclusive listeners, time-outs, peek, the deadline of a call against the socket's own
// time-out, the handshake's answers and message reading.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "platform/net/ws_endpoint.h"
#include "tests/net/scripted_stream.h"

namespace {

using nettest::Bytes;
using namespace std::chrono_literals;

struct Pair {
  net::Socket server, client;
};

// Everything runs on one thread. That works because the system completes a loopback connection
// into the listener's backlog, so connect_tcp returns before accept is called.
Pair connected_pair() {
  net::Result<net::Socket> listener = net::Socket::listen_tcp(net::LOOPBACK, 4);
  EXPECT_TRUE(listener.ok());
  // The port is chosen by the system when the listener is bound, so it has to be read back before
  // the client can connect.
  const std::uint16_t port = listener.value.local_port().value;
  net::Result<net::Socket> client = net::Socket::connect_tcp({{127, 0, 0, 1}, port});
  EXPECT_TRUE(client.ok());
  net::Result<net::Socket> server = listener.value.accept();
  EXPECT_TRUE(server.ok());
  // These 200 ms are what end a blocking call made without a deadline; tests that must tell a
  // deadline from the socket's time-out raise them to 30 s.
  server.value.set_read_timeout_ms(200);
  server.value.set_write_timeout_ms(200);
  client.value.set_read_timeout_ms(15000);  // a give-up guard only: every case ends sooner
  return {std::move(server.value), std::move(client.value)};
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller carries on
// with the failure recorded.
void send_text(net::Socket& s, const std::string& text) {
  ASSERT_EQ(net::send_all(s, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            net::SockError::None);
}

// Everything the peer sends until it closes (or the client's 15 s guard passes).
std::string read_to_close(net::Socket& s) {
  std::string all;
  for (;;) {
    std::uint8_t buf[4096];
    const auto r = s.recv(buf);
    // This is the loop's only exit, so it relies on recv reporting the peer's close as an error.
    // Peeking differs: there the close is a success with the value 0.
    if (!r.ok()) return all;
    all.append(reinterpret_cast<const char*>(buf), r.value);
  }
}

// The first byte holds the final-fragment bit 0x80 and the opcode in the low four bits: 0x89 is a
// whole ping, 0x01 a text message's first fragment, 0x80 its last continuation.
Bytes masked(std::uint8_t b0, const std::string& payload) { return nettest::client_frame(b0, payload); }

TEST(Socket, SecondListenerOnTheSamePortFails) {
  auto first = net::Socket::listen_tcp(net::LOOPBACK, 4);
  ASSERT_TRUE(first.ok());
  const std::uint16_t port = first.value.local_port().value;
  // The address is spelled out with the port just taken, so both listeners ask for the same
  // endpoint and the second has to be turned away.
  auto second = net::Socket::listen_tcp({{127, 0, 0, 1}, port}, 4);
  EXPECT_EQ(second.error, net::SockError::AddrInUse);
  first.value.close();
  // The port must be free again as soon as the first listener closes. This also shows that the
  // failure above came from the port being held, not from the address.
  EXPECT_TRUE(net::Socket::listen_tcp({{127, 0, 0, 1}, port}, 4).ok());
}

TEST(Socket, NonBlockingAcceptPeekAndReadTimeout) {
  auto listener = net::Socket::listen_tcp(net::LOOPBACK, 4);
  ASSERT_TRUE(listener.ok());
  ASSERT_EQ(listener.value.set_nonblocking(true), net::SockError::None);
  // With no client waiting, a non-blocking accept returns at once with WouldBlock instead of
  // holding the test.
  EXPECT_EQ(listener.value.accept().error, net::SockError::WouldBlock);

  Pair p = connected_pair();
  ASSERT_EQ(p.server.set_nonblocking(true), net::SockError::None);
  EXPECT_EQ(p.server.peek_byte().error, net::SockError::WouldBlock);
  send_text(p.client, "x");
  // Blocking mode is restored before the peek so that it can wait for the byte to cross; a
  // non-blocking peek could run too early and see nothing.
  ASSERT_EQ(p.server.set_nonblocking(false), net::SockError::None);
  auto peek = p.server.peek_byte();
  EXPECT_TRUE(peek.ok());
  EXPECT_EQ(peek.value, 1u);
  // There is room for two bytes, so a peek that left a duplicate behind would show up as a count
  // of 2.
  std::uint8_t b[2];
  auto got = p.server.recv(b);  // the peeked byte is still there
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value, 1u);
  EXPECT_EQ(p.server.recv(b).error, net::SockError::TimedOut);  // blocking, 200 ms
  p.client.close();
  auto eof = p.server.peek_byte();
  // The peer's close is a successful peek of 0 bytes, which keeps it distinct from WouldBlock,
  // where the connection is open but has no data.
  EXPECT_TRUE(eof.ok());
  EXPECT_EQ(eof.value, 0u);
}

// Each call waits for what is left of its deadline, not for the socket's own time-out, from the
// first try on: with a 30 s time-out set and 100 ms given, every call must give up long before
// the 10 s guard (a first try bounded by the socket's time-out would hold it 30 s).
TEST(Socket, ACallWaitsOnlyForWhatIsLeftOfItsDeadline) {
  // 32 << 20 is 32 MiB. The vector is built once and captured by reference by the send_all case.
  const Bytes lots(32 << 20, 0x55);  // more than loopback buffers hold: the peer never reads
  const struct {
    const char* what;
    std::function<net::SockError(net::Socket&, net::Deadline)> call;
  } cases[] = {
      {"recv",
       [](net::Socket& s, net::Deadline d) {
         std::uint8_t b[16];
         return s.recv(b, d).error;
       }},
      {"peek", [](net::Socket& s, net::Deadline d) { return s.peek_byte(d).error; }},
      {"send_all", [&](net::Socket& s, net::Deadline d) { return net::send_all(s, lots, d); }},
  };
  // Each case gets its own connection, so bytes left in the buffers by one cannot affect another.
  for (const auto& c : cases) {
    Pair p = connected_pair();
    // This replaces the 200 ms from connected_pair. With that value left in place, a call that
    // ignored its deadline would still end well inside the 10 s guard and the test would pass
    // wrongly.
    ASSERT_EQ(p.server.set_read_timeout_ms(30000), net::SockError::None);
    ASSERT_EQ(p.server.set_write_timeout_ms(30000), net::SockError::None);
    const auto start = std::chrono::steady_clock::now();
    // The deadline is a point in time, not a duration, so it is computed from the start taken just
    // before the call.
    EXPECT_EQ(c.call(p.server, start + 100ms), net::SockError::TimedOut) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
  }
}

TEST(Socket, ADeadlineAlreadyPassedLooksWithoutWaiting) {
  Pair p = connected_pair();
  ASSERT_EQ(p.server.set_read_timeout_ms(30000), net::SockError::None);
  // The deadline is already reached when it is used. The expected answer is then WouldBlock, not
  // TimedOut, because the call only looks and does not wait.
  const net::Deadline passed = std::chrono::steady_clock::now();
  EXPECT_EQ(p.server.peek_byte(passed).error, net::SockError::WouldBlock);
  send_text(p.client, "x");
  net::Result<std::size_t> peek;
  // Both polling loops share this one limit, so together they can spin for about 10 s at most
  // before the checks after them fail.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  do {
    peek = p.server.peek(net::ByteStream::Within::zero());  // the byte may need a moment to cross
  } while (peek.error == net::SockError::WouldBlock && std::chrono::steady_clock::now() < give_up);
  EXPECT_TRUE(peek.ok());
  EXPECT_EQ(peek.value, 1u);
  p.client.close();
  std::uint8_t b[4];
  // Data that has already arrived is handed over even though the deadline has passed. The peeks
  // left the byte in place, so it is still there to read.
  EXPECT_EQ(p.server.recv(b, passed).value, 1u);  // the byte, then the end
  // With the byte consumed, peeking gives WouldBlock until the client's close has crossed, and
  // then success with 0.
  do {
    peek = p.server.peek(net::ByteStream::Within::zero());
  } while (peek.error == net::SockError::WouldBlock && std::chrono::steady_clock::now() < give_up);
  EXPECT_TRUE(peek.ok());
  EXPECT_EQ(peek.value, 0u);
}

const std::string UPGRADE =
    "GET /42 HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

TEST(Handshake, AnswersOverASocket) {
  const std::string accepted =
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  // The hook runs only for a complete, valid upgrade with nothing behind it, and only its refusal
  // puts an error answer on the wire. The other failures are closed without a byte. The 0x81 after
  // a good head is enough to fail the handshake before the hook is called.
  const struct {
    const char* what;
    std::string sent;
    bool refuse;
    bool opened;
    int hook_calls;
    std::string answer;
  } cases[] = {
      {"admitted", UPGRADE, false, true, 1, accepted},
      {"refused", UPGRADE, true, false, 1, "HTTP/1.1 403 Forbidden\r\n\r\n"},
      {"plain GET", "GET /42 HTTP/1.1\r\nHost: 127.0.0.1:39741\r\n\r\n", false, false, 0, ""},
      {"bytes after the head", UPGRADE + "\x81", false, false, 0, ""},
      {"garbage", "\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", false, false, 0, ""},
      {"partial head", "GET /42 HTTP/1.1\r\nHost: 127", false, false, 0, ""},
      {"nothing", "", false, false, 0, ""},
      {"oversized head", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    Pair p = connected_pair();
    // The request is sent in full before the handshake starts, so no second thread is needed;
    // where it is partial or empty, the 200 ms bound ends the wait.
    if (!c.sent.empty()) send_text(p.client, c.sent);
    int calls = 0;
    auto ws = net::server_handshake(
        p.server,
        [&](const net::HttpRequest& req) {
          ++calls;
          EXPECT_EQ(req.target, "/42");
          // An ErrorResponse from the hook refuses the connection and nullopt admits it. The
          // explicit optional type gives both branches of the conditional a common type.
          return c.refuse ? std::optional<net::ErrorResponse>(net::ErrorResponse{}) : std::nullopt;
        },
        200ms, sys::real_clock());
    EXPECT_EQ(ws.has_value(), c.opened) << c.what;
    EXPECT_EQ(calls, c.hook_calls) << c.what;
    // The endpoint works on p.server, so it is dropped before that socket is closed. The close is
    // what lets read_to_close return before the client's 15 s guard.
    ws.reset();
    p.server.close();  // as the bridge does
    EXPECT_EQ(read_to_close(p.client), c.answer) << c.what;
  }
}

// A page that sends part of its head and then nothing is let go at the head's bound, not at the
// socket's time-out.
TEST(Handshake, AnIncompleteHeadIsDroppedAtItsBoundOverASocket) {
  Pair p = connected_pair();
  ASSERT_EQ(p.server.set_read_timeout_ms(30000), net::SockError::None);
  send_text(p.client, "G");
  const auto start = std::chrono::steady_clock::now();
  auto ws = net::server_handshake(
      p.server, [](const net::HttpRequest&) { return std::nullopt; }, 200ms, sys::real_clock());
  EXPECT_FALSE(ws.has_value());
  // The 10 s guard lies between the 200 ms bound and the 30 s socket time-out, so it tells which
  // of them ended the wait while leaving room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// An admitted connection; the endpoint works on `server`, so the whole stays in one place.
struct Open {
  net::Socket server, client;
  std::optional<net::WsEndpoint> ws;

  Open() {
    Pair p = connected_pair();
    // The sockets are moved into the members before the handshake, because the endpoint must be
    // bound to the `server` that lives as long as it does, not to the local pair.
    server = std::move(p.server);
    client = std::move(p.client);
    send_text(client, UPGRADE);
    ws = net::server_handshake(
        server, [](const net::HttpRequest&) { return std::nullopt; }, 200ms, sys::real_clock());
    std::uint8_t buf[512];
    // Reading the answer here leaves the client's stream empty, so the tests can compare what
    // follows with the expected frames from the first byte.
    const auto r = client.recv(buf);  // the 101 answer, one segment on loopback
    EXPECT_TRUE(r.ok());
  }
  void close_server() {
    ws.reset();
    server.close();
  }
};

Bytes read_n(net::Socket& s, std::size_t n) {
  Bytes out(n);
  std::size_t have = 0;
  while (have < n) {
    const auto r = s.recv(std::span(out).subspan(have));
    // On an error or time-out the bytes received so far are returned, so the caller's comparison
    // fails on a short result instead of hanging.
    if (!r.ok()) break;
    have += r.value;
  }
  out.resize(have);
  return out;
}

TEST(Endpoint, PongFollowsTheNextBinaryMessageInOneFlush) {
  Open o;
  ASSERT_TRUE(o.ws);
  net::send_all(o.client, masked(0x89, "hi"));
  // Reading the ping only queues its pong; nothing is sent until the next write.
  EXPECT_EQ(o.ws->read_message(), net::Incoming::Ping);
  ASSERT_TRUE(o.ws->write_binary(Bytes{1, 2, 3, 4}));
  // The 10 bytes are the binary frame, 2 header bytes and 4 of payload, followed by the pong, 2
  // header bytes and the ping's "hi".
  EXPECT_EQ(read_n(o.client, 10), (Bytes{0x82, 4, 1, 2, 3, 4, 0x8A, 2, 'h', 'i'}));
  ASSERT_TRUE(o.ws->write_binary(Bytes{5}));  // the pong went once only
  EXPECT_EQ(read_n(o.client, 3), (Bytes{0x82, 1, 5}));
}

TEST(Endpoint, MessagesAndErrorsTable) {
  // After a message or an error, close() sends an empty close frame. A peer's close is echoed:
  // 1000 is 0x03E8, and with "bye" the payload is 2 + 3 = 5 bytes. Code 1005 may not appear in a
  // frame, so the reply is 1002 (0x03EA) with an 18-character reason, 20 bytes together. The
  // oversized header announces 65,537 bytes and must fail on that number alone. A ping between
  // fragments is reported first, and its pong is not sent by close().
  const struct {
    const char* what;
    Bytes sent;
    std::vector<net::Incoming> reads;
    Bytes close_bytes;  // what close() puts on the wire
  } cases[] = {
      {"text", masked(0x81, "hello"), {net::Incoming::Text}, {0x88, 0}},
      {"binary", masked(0x82, "\x01"), {net::Incoming::Binary}, {0x88, 0}},
      {"fragments with a ping between",
       [] {
         Bytes b = masked(0x01, "ab");
         for (auto x : masked(0x89, "")) b.push_back(x);
         for (auto x : masked(0x80, "c")) b.push_back(x);
         return b;
       }(),
       {net::Incoming::Ping, net::Incoming::Text},
       {0x88, 0}},
      {"pong", masked(0x8A, "x"), {net::Incoming::Pong}, {0x88, 0}},
      {"close 1000",
       masked(0x88,
              "\x03\xe8"
              "bye"),
       {net::Incoming::Close},
       {0x88, 5, 0x03, 0xe8, 'b', 'y', 'e'}},
      {"close empty", masked(0x88, ""), {net::Incoming::Close}, {0x88, 0}},
      {"close 1005", masked(0x88, "\x03\xed"), {net::Incoming::Close}, {0x88, 20,  0x03, 0xea, 'P', 'r', 'o', 't',
                                                                        'o',  'c', 'o',  'l',  ' ', 'v', 'i', 'o',
                                                                        'l',  'a', 't',  'i',  'o', 'n'}},
      {"close of one byte", masked(0x88, "\x03"), {net::Incoming::Error}, {0x88, 0}},
      {"continuation first", masked(0x80, "x"), {net::Incoming::Error}, {0x88, 0}},
      {"unmasked", Bytes{0x82, 0x01, 0x00}, {net::Incoming::Error}, {0x88, 0}},
      {"half a header, then silence", Bytes{0x82}, {net::Incoming::Error}, {0x88, 0}},
      {"oversized", Bytes{0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 1, 1, 2, 3, 4}, {net::Incoming::Error}, {0x88, 0}},
  };
  for (const auto& c : cases) {
    Open o;
    ASSERT_TRUE(o.ws);
    net::send_all(o.client, c.sent);
    // One connection serves the reads in order, so the text case with fragments needs its partial
    // message kept while the ping is returned.
    for (net::Incoming want : c.reads) EXPECT_EQ(o.ws->read_message(), want) << c.what;
    // The close frame has to go out before close_server, which destroys the endpoint and then the
    // socket; that in turn ends the client's read below.
    o.ws->close();
    o.close_server();
    const std::string rest = read_to_close(o.client);
    EXPECT_EQ(Bytes(rest.begin(), rest.end()), c.close_bytes) << c.what;
  }
}

}  // namespace
