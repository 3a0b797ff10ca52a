// The frame codec and the close-code rule: RFC 6455 example frames, every split point of a
// frame, and a table of protocol errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/ws_close.h"
#include "platform/net/ws_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = net::FrameDecode::Status;

// A client frame: masked with key 37 fa 21 3d, the RFC's example key.
Bytes client_frame(std::uint8_t b0, const Bytes& payload, bool mask = true) {
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  Bytes out{b0};
  const std::size_t n = payload.size();
  const std::uint8_t m = mask ? 0x80 : 0;
  if (n < 126) {
    out.push_back(static_cast<std::uint8_t>(m | n));
  } else if (n <= 0xFFFF) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(m | 126), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  } else {
    out.push_back(m | 127);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(std::uint64_t{n} >> s));
  }
  if (mask) out.insert(out.end(), key, key + 4);
  for (std::size_t i = 0; i < n; ++i) out.push_back(payload[i] ^ (mask ? key[i & 3] : 0));
  return out;
}

TEST(FrameDecode, RfcMaskedHelloDecodesAtOnceAndNotBefore) {
  const Bytes frame = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};  // RFC 6455 5.7
  for (std::size_t cut = 0; cut < frame.size(); ++cut) {
    const net::FrameDecode d = net::decode_frame(std::span(frame.data(), cut), 1024);
    ASSERT_EQ(d.status, Status::NeedMore) << cut;
    EXPECT_GT(d.need, cut);
    EXPECT_LE(d.need, frame.size());
  }
  const net::FrameDecode d = net::decode_frame(frame, 1024);
  ASSERT_EQ(d.status, Status::Frame);
  EXPECT_TRUE(d.header.fin);
  EXPECT_EQ(d.header.opcode, net::Opcode::Text);
  Bytes payload(frame.begin() + 6, frame.end());
  net::unmask(payload, d.header.mask);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "Hello");
}

TEST(FrameDecode, ExtendedLengthsAndSplitPoints) {
  for (std::size_t n : {0u, 125u, 126u, 65535u, 65536u}) {
    const Bytes payload(n, 0x5A);
    const Bytes frame = client_frame(0x82, payload);
    const net::FrameDecode d = net::decode_frame(frame, 70000);
    ASSERT_EQ(d.status, Status::Frame) << n;
    EXPECT_EQ(d.header.payload_length, n);
    EXPECT_EQ(d.need, frame.size());
    // Feeding exactly what each answer asks for reaches the frame without ever over-reading.
    std::size_t have = 0;
    for (int steps = 0; steps < 4; ++steps) {
      const net::FrameDecode part = net::decode_frame(std::span(frame.data(), have), 70000);
      if (part.status == Status::Frame) break;
      ASSERT_EQ(part.status, Status::NeedMore);
      have = part.need;
    }
    EXPECT_EQ(have, frame.size()) << n;
  }
}

TEST(FrameDecode, ProtocolErrorTable) {
  using E = net::FrameError;
  const struct {
    const char* what;
    Bytes frame;
    E error;
  } cases[] = {
      {"unmasked", client_frame(0x82, {1, 2}, false), E::Unmasked},
      {"rsv1", client_frame(0xC2, {1}), E::ReservedBits},
      {"rsv3", client_frame(0x92, {1}), E::ReservedBits},
      {"opcode 3", client_frame(0x83, {}), E::UnknownOpcode},
      {"opcode 11", client_frame(0x8B, {}), E::UnknownOpcode},
      {"fragmented ping", client_frame(0x09, {}), E::ControlFragmented},
      {"126-byte ping", client_frame(0x89, Bytes(126, 0)), E::ControlTooLong},
      {"over the limit", client_frame(0x82, Bytes(1001, 0)), E::TooLong},
      {"top length bit", {0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, E::TooLong},
  };
  for (const auto& c : cases) {
    const net::FrameDecode d = net::decode_frame(c.frame, 1000);
    EXPECT_EQ(d.status, Status::Error) << c.what;
    EXPECT_EQ(d.error, c.error) << c.what;
  }
  // The first two bytes already show most errors: no need to wait for the rest.
  EXPECT_EQ(net::decode_frame(Bytes{0x82, 0x05}, 1000).status, Status::Error);
}

TEST(FrameEncode, ServerFramesAreUnmaskedWithMinimalLengths) {
  const struct {
    std::size_t n;
    Bytes head;
  } cases[] = {
      {4, {0x82, 4}},
      {125, {0x82, 125}},
      {126, {0x82, 126, 0, 126}},
      {16388, {0x82, 126, 0x40, 0x04}},
      {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes out;
    net::append_frame(out, net::Opcode::Binary, Bytes(c.n, 7));
    ASSERT_EQ(out.size(), c.head.size() + c.n);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.head.size())), c.head) << c.n;
  }
  Bytes close;
  net::append_frame(close, net::Opcode::Close, {});
  EXPECT_EQ(close, (Bytes{0x88, 0x00}));
}

TEST(CloseRule, RepliesTable) {
  auto body = [](int code, std::string reason) {
    Bytes b{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    b.insert(b.end(), reason.begin(), reason.end());
    return b;
  };
  const Bytes violation = body(1002, "Protocol violation");
  const struct {
    Bytes received;
    Bytes reply;
  } cases[] = {
      {{}, {}},
      {body(1000, "bye"), body(1000, "bye")},
      {body(1003, ""), body(1003, "")},
      {body(1007, "x"), body(1007, "x")},
      {body(1013, ""), body(1013, "")},
      {body(3000, "app"), body(3000, "app")},
      {body(4999, ""), body(4999, "")},
      {body(999, "x"), violation},
      {body(1004, ""), violation},
      {body(1005, ""), violation},
      {body(1006, ""), violation},
      {body(1014, ""), violation},
      {body(2999, ""), violation},
      {body(5000, ""), violation},
  };
  for (const auto& c : cases) {
    const auto parsed = net::parse_close_payload(c.received);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(net::close_reply_payload(*parsed), c.reply) << c.received.size();
  }
  EXPECT_FALSE(net::parse_close_payload(Bytes{0x03}).has_value());
  EXPECT_FALSE(net::parse_close_payload(body(1000, "\xff")).has_value());
}

TEST(Utf8, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"Остановить", true},
      {"\xF0\x9F\x8E\xB5", true},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false},
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& [s, ok] : cases) {
    EXPECT_EQ(net::is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())), ok) << s;
  }
}

}  // namespace
