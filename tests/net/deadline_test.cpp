// The endpoint's bounds on a manual clock: a request head, a message and a flush each have
// 200 ms in all, counted from their start, and every read or write waits only for what is left.
// The page's side is a script, so each case asserts the exact instant it ends at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/ws_endpoint.h"
#include "tests/net/scripted_stream.h"

namespace {

using namespace std::chrono_literals;
using nettest::Bytes;
using nettest::Ms;

const std::string UPGRADE =
    "GET /42 HTTP/1.1\r\nHost: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

std::optional<net::WsEndpoint> handshake(nettest::ScriptedStream& io, sys::ManualClock& clock) {
  return net::server_handshake(
      io, [](const net::HttpRequest&) { return std::nullopt; }, 200ms, clock);
}

TEST(HeadDeadline, TheHeadHas200MsInAllHoweverItArrives) {
  struct Arrival {
    double at_ms;
    std::string bytes;
  };
  const auto trickle = [](double every_ms) {
    std::vector<Arrival> a;
    for (std::size_t i = 0; i < UPGRADE.size(); ++i)
      a.push_back({every_ms * static_cast<double>(i), UPGRADE.substr(i, 1)});
    return a;
  };
  const struct {
    const char* what;
    std::vector<Arrival> arrivals;
    double closes_ms;   // < 0: the page keeps the connection open
    std::size_t takes;  // bytes of the answer the page reads
    bool opened;
    double ends_ms;    // when the handshake returns
    std::size_t read;  // bytes of the head taken
  } cases[] = {
      {"a byte every 190 ms is cut at 200, the third never read", trickle(190), -1, SIZE_MAX, false, 200, 2},
      {"a byte every 1 ms: whole by 200", trickle(1), -1, SIZE_MAX, true, double(UPGRADE.size() - 1), UPGRADE.size()},
      {"in two halves, the last at 199",
       {{0, UPGRADE.substr(0, 40)}, {199, UPGRADE.substr(40)}},
       -1,
       SIZE_MAX,
       true,
       199,
       UPGRADE.size()},
      {"the last half at 200 is too late",
       {{0, UPGRADE.substr(0, 40)}, {200, UPGRADE.substr(40)}},
       -1,
       SIZE_MAX,
       false,
       200,
       40},
      {"nothing at all", {}, -1, SIZE_MAX, false, 200, 0},
      {"half, then the page closes at 50", {{0, UPGRADE.substr(0, 40)}}, 50, SIZE_MAX, false, 50, 40},
      {"whole at 30, answer never read: 200 ms more for it", {{30, UPGRADE}}, -1, 0, false, 230, UPGRADE.size()},
      {"whole at 30, half the answer read", {{30, UPGRADE}}, -1, 60, false, 230, UPGRADE.size()},
  };
  for (const auto& c : cases) {
    sys::ManualClock clock;
    nettest::ScriptedStream io(clock);
    for (const Arrival& a : c.arrivals) io.arrive(Ms(a.at_ms), a.bytes);
    if (c.closes_ms >= 0) io.close_at(Ms(c.closes_ms));
    io.take_at_most(c.takes);
    const bool opened = handshake(io, clock).has_value();
    EXPECT_EQ(opened, c.opened) << c.what;
    EXPECT_EQ(Ms(clock.elapsed()).count(), c.ends_ms) << c.what;
    EXPECT_EQ(io.bytes_read(), c.read) << c.what;
    const Bytes answer = io.written();
    if (c.opened) {
      EXPECT_EQ(std::string(answer.begin(), answer.end()).substr(0, 12), "HTTP/1.1 101") << c.what;
    }
  }
}

// An open endpoint at t = 0 over a script that the case fills in.
struct OpenAtZero {
  sys::ManualClock clock;
  nettest::ScriptedStream io{clock};
  std::optional<net::WsEndpoint> ws;
  OpenAtZero() { io.arrive(Ms(0), UPGRADE); }
  void open() {
    ws = handshake(io, clock);
    ASSERT_TRUE(ws);
  }
};

TEST(MessageDeadline, AMessageHas200MsFromTheStartOfItsRead) {
  const Bytes ping = nettest::client_frame(0x89, "abc");
  const struct {
    const char* what;
    double rest_at_ms;  // the frame's first byte arrives at 10, the rest then
    net::Incoming read;
    double ends_ms;
  } cases[] = {
      {"the rest at 209", 209, net::Incoming::Ping, 209},
      {"the rest at 210 is too late", 210, net::Incoming::Error, 210},
      {"the rest at 500", 500, net::Incoming::Error, 210},
  };
  for (const auto& c : cases) {
    OpenAtZero o;
    o.io.arrive(Ms(10), std::span(ping).first(1)).arrive(Ms(c.rest_at_ms), std::span(ping).subspan(1));
    o.open();
    o.clock.advance(10ms);  // the read starts as the first byte is there
    EXPECT_EQ(o.ws->read_message(), c.read) << c.what;
    EXPECT_EQ(Ms(o.clock.elapsed()).count(), c.ends_ms) << c.what;
  }
}

TEST(FlushDeadline, APageThatStopsReadingIsGivenUpAt200MsAndNothingMoreIsWritten) {
  OpenAtZero o;
  o.io.take_at_most(UPGRADE.size() + 1000);  // far more than the 101: the handshake goes through
  o.open();
  const std::size_t answer = o.io.written().size();
  o.clock.advance(40ms);
  const Bytes payload(4000, 7);
  EXPECT_FALSE(o.ws->write_binary(payload));
  EXPECT_EQ(Ms(o.clock.elapsed()).count(), 240);
  EXPECT_EQ(o.io.written().size(), UPGRADE.size() + 1000);
  EXPECT_FALSE(o.ws->write_binary(payload));  // broken for good: no second 200 ms
  o.ws->close();
  EXPECT_EQ(Ms(o.clock.elapsed()).count(), 240);
  EXPECT_GT(o.io.written().size(), answer);
}

TEST(PollPeek, HasInputNeverWaits) {
  OpenAtZero o;
  o.io.arrive(Ms(50), nettest::client_frame(0x8A, "")).close_at(Ms(80));
  o.open();
  EXPECT_EQ(o.ws->has_input(), std::optional<bool>(false));
  EXPECT_EQ(Ms(o.clock.elapsed()).count(), 0);
  o.clock.advance(50ms);
  EXPECT_EQ(o.ws->has_input(), std::optional<bool>(true));
  EXPECT_EQ(o.ws->read_message(), net::Incoming::Pong);
  EXPECT_EQ(o.ws->has_input(), std::optional<bool>(false));
  o.clock.advance(30ms);
  EXPECT_EQ(o.ws->has_input(), std::nullopt);
  EXPECT_EQ(Ms(o.clock.elapsed()).count(), 80);
}

}  // namespace
