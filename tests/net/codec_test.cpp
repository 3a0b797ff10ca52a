// SHA-1, base64, the accept key and the request-head parser, checked against published vectors
// and tables of heads.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/base64.h"
#include "platform/net/http_head.h"
#include "platform/net/sha1.h"
#include "platform/net/ws_handshake.h"

namespace {

// Each byte gives two lowercase digits, high half first, so 0xa9 becomes "a9" and the 20 bytes
// give 40 characters, the form the expected digests are written in.
std::string hex(const std::array<std::uint8_t, 20>& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(Sha1, Rfc3174Vectors) {
  // SHA-1 works on 64-byte blocks and appends one marker byte and an 8-byte length. So 55 + 9 = 64
  // still fits one block, 56 spills into a second, 64 is a full block followed by one of padding
  // only, and 119 + 9 = 128 fills two exactly.
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      // Lengths either side of the one-block/two-block padding split (digests from Python's hashlib).
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
  };
  // The length identifies the case in a failure message; printing the input itself could put a
  // million characters there.
  for (const auto& c : cases) EXPECT_EQ(hex(net::sha1(c.input)), c.digest) << c.input.size();
}

TEST(Base64, Rfc4648Vectors) {
  // The inputs run through each remainder of length by three: one byte left over gives two
  // characters and "==", two give three and "=", and none gives no padding.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) {
    // The encoder takes bytes, so the string's characters are viewed as unsigned without copying.
    // The span carries the length, which makes the empty input a span of size 0.
    EXPECT_EQ(net::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size())), out);
  }
}

TEST(Handshake, AcceptKeyOfTheRfcExample) {
  // The key goes in as the header's text, not base64-decoded first. The result is the base64 of a
  // 20-byte SHA-1 digest, hence 28 characters with a single "=" at the end.
  EXPECT_EQ(net::websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(net::switching_protocols_response("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  // A default-constructed response means 403 with no header fields, so the blank line follows the
  // status line directly.
  EXPECT_EQ(net::error_response_bytes({}), "HTTP/1.1 403 Forbidden\r\n\r\n");
}

// The closing blank line is left out on purpose: the table that uses these fields puts a request
// line in front and adds the blank line in its loop.
const std::string UPGRADE_FIELDS =
    "Host: 127.0.0.1:39741\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(RequestHead, ParsesFieldsAndTrimsValues) {
  // One head carries several edge cases: a name in mixed case, a tab and spaces around a value, a
  // field with no value, and a repeated name.
  const std::string head = "GET /12345678?x=1 HTTP/1.1\r\nhOsT: \t127.0.0.1:39741 \r\nX-Empty:\r\nHost: second\r\n\r\n";
  const net::HeadParse p = net::parse_request_head(head);
  ASSERT_EQ(p.status, net::HeadStatus::Complete);
  // The length includes the blank line, so a caller can tell where the head ends and further bytes
  // begin.
  EXPECT_EQ(p.length, head.size());
  EXPECT_EQ(p.request.method, "GET");
  EXPECT_EQ(p.request.target, "/12345678?x=1");
  EXPECT_EQ(p.request.version_minor, 1);
  // This must be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(p.request.find("HOST"), nullptr);
  EXPECT_EQ(*p.request.find("HOST"), "127.0.0.1:39741");  // the first of two
  EXPECT_EQ(*p.request.find("x-empty"), "");
  // An absent field gives a null pointer, whereas X-Empty above gives a pointer to an empty
  // string; callers can tell the two apart.
  EXPECT_EQ(p.request.find("Origin"), nullptr);
}

TEST(RequestHead, StatusTable) {
  using S = net::HeadStatus;
  // Incomplete means more bytes could still finish the head, Malformed that none could. That is
  // why MAX_HEAD_BYTES characters without a line end are Malformed: a reader waiting for more
  // would otherwise go on collecting.
  const std::pair<std::string, S> cases[] = {
      {"", S::Incomplete},
      {"GET / HTTP/1.1\r\nHost: a\r\n", S::Incomplete},
      {"GET / HTTP/1.1\r\n\r\n", S::Complete},
      {"GET / HTTP/1.1\r\n\r\nextra", S::Complete},  // the caller decides what trailing bytes mean
      {"GET / HTTP/1.1\n\n", S::Incomplete},         // bare LF line ends never complete a head
      {"GET / HTTP/1.1\nHost: a\r\n\r\n", S::Malformed},
      {"GET /  HTTP/1.1\r\n\r\n", S::Malformed},
      {"GET / HTTP/11\r\n\r\n", S::Malformed},
      {"GET / http/1.1\r\n\r\n", S::Malformed},
      {"G(T / HTTP/1.1\r\n\r\n", S::Malformed},
      {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", S::Malformed},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", S::Malformed},
      {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", S::Malformed},
      {"GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", S::Malformed},
      {"GET /\x7f HTTP/1.1\r\n\r\n", S::Malformed},
      {std::string(net::MAX_HEAD_BYTES, 'a'), S::Malformed},
      {"GET /" + std::string(net::MAX_HEAD_BYTES, 'a') + " HTTP/1.1\r\n\r\n", S::Malformed},
  };
  // Only the first 60 characters are printed, since two of the heads are at least MAX_HEAD_BYTES
  // long.
  for (const auto& [head, want] : cases) EXPECT_EQ(net::parse_request_head(head).status, want) << head.substr(0, 60);

  std::string many = "GET / HTTP/1.1\r\n";
  // The <= is intended: counting from 0 it adds MAX_HEADER_FIELDS + 1 lines, one more than the
  // limit.
  for (std::size_t i = 0; i <= net::MAX_HEADER_FIELDS; ++i) many += "A: b\r\n";
  EXPECT_EQ(net::parse_request_head(many + "\r\n").status, S::Malformed);
}

TEST(Handshake, UpgradeValidityTable) {
  // The version must be at least 1.1, so 1.2 and 2.0 pass and 1.0 fails. The method is
  // case-sensitive, while the Connection and Upgrade values are not. Connection is searched as a
  // comma-separated list of whole tokens, so "upgraded" does not count as "upgrade". The key must
  // be present, but a key as short as "k" is enough here.
  struct Case {
    std::string head;
    bool valid;
  } cases[] = {
      {"GET /1 HTTP/1.1\r\n" + UPGRADE_FIELDS, true},
      {"GET /1 HTTP/1.2\r\n" + UPGRADE_FIELDS, true},
      {"GET /1 HTTP/2.0\r\n" + UPGRADE_FIELDS, true},
      {"GET /1 HTTP/1.0\r\n" + UPGRADE_FIELDS, false},
      {"POST /1 HTTP/1.1\r\n" + UPGRADE_FIELDS, false},
      {"get /1 HTTP/1.1\r\n" + UPGRADE_FIELDS, false},
      {"GET /1 HTTP/1.1\r\nHost: a\r\n", false},  // a plain GET
      {"GET /1 HTTP/1.1\r\nConnection: keep-alive, UPGRADE\r\nUpgrade: WebSocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: k\r\n",
       true},
      {"GET /1 HTTP/1.1\r\nConnection: keep-alive,upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: k\r\n",
       true},
      {"GET /1 HTTP/1.1\r\nConnection: upgraded\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: k\r\n",
       false},
      {"GET /1 HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket2\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: k\r\n",
       false},
      {"GET /1 HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: k\r\n",
       false},
      {"GET /1 HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n", false},
  };
  for (const auto& c : cases) {
    const net::HeadParse p = net::parse_request_head(c.head + "\r\n");
    // Heads that are not valid upgrades must still parse: syntax and upgrade rules are judged in
    // separate steps, and the second is only meaningful on a complete head.
    ASSERT_EQ(p.status, net::HeadStatus::Complete) << c.head;
    EXPECT_EQ(net::is_websocket_upgrade(p.request), c.valid) << c.head;
  }
}

}  // namespace
