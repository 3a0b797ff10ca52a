// admit_request and encode_audio_packet: tables of requests and of frames.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "src/bridge/admission.h"
#include "src/bridge/audio_packet.h"

namespace {

net::HttpRequest request(std::string target, std::vector<net::HeaderField> fields) {
  net::HttpRequest r;
  r.method = "GET";
  r.target = std::move(target);
  r.version_major = r.version_minor = 1;
  r.fields = std::move(fields);
  return r;
}

TEST(Admission, PathAndHostTable) {
  const net::HeaderField host{"Host", "127.0.0.1:39741"};
  const struct {
    std::string target;
    std::vector<net::HeaderField> fields;
    bool admitted;
  } cases[] = {
      {"/12345678", {host}, true},
      {"/12345678?x=1&y", {host}, true},
      {"/12345678?", {host}, true},
      {"http://127.0.0.1:39741/12345678?q", {host}, true},
      {"ws://anything/12345678", {host}, true},
      {"/12345678/", {host}, false},
      {"/012345678", {host}, false},
      {"/1234567%38", {host}, false},
      {"/", {host}, false},
      {"/12345679", {host}, false},
      {"/12345678#x", {host}, false},
      {"//12345678", {host}, false},
      {"12345678", {host}, false},
      {"*", {host}, false},
      {"127.0.0.1:39741", {host}, false},
      {"http://127.0.0.1:39741", {host}, false},  // empty path counts as "/"
      {"/12345678", {}, false},
      {"/12345678", {{"hOST", "127.0.0.1:39741"}}, true},
      {"/12345678", {{"Host", "localhost:39741"}}, false},
      {"/12345678", {{"Host", "127.0.0.1"}}, false},
      {"/12345678", {{"Host", "[::1]:39741"}}, false},
      {"/12345678", {{"Host", "127.0.0.1:39741."}}, false},
      {"/12345678", {{"Host", "127.0.0.1:039741"}}, false},
      {"/12345678", {{"Host", "localhost:39741"}, host}, false},  // only the first value counts
      {"/12345678", {host, {"Host", "localhost:39741"}}, true},
      {"/12345678", {{"Origin", "http://evil"}, host, {"Cookie", "a=b"}}, true},
  };
  for (const auto& c : cases) {
    const zuzi::Refusal r = zuzi::admit_request(12345678, request(c.target, c.fields));
    EXPECT_EQ(!r.has_value(), c.admitted) << c.target;
    if (r) {
      EXPECT_EQ(net::error_response_bytes(*r), "HTTP/1.1 403 Forbidden\r\n\r\n");
    }
  }
  EXPECT_FALSE(zuzi::admit_request(7, request("/7", {host})).has_value());  // no padding to eight digits
  EXPECT_TRUE(zuzi::admit_request(7, request("/00000007", {host})).has_value());
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

TEST(AudioPacket, LayoutAndBitsTable) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<zuzi::StereoFrame> frames = {{0.5f, -0.25f},
                                                 {-0.0f, 0.0f},
                                                 {inf, -inf},
                                                 {1.5f, std::bit_cast<float>(0x7fc00001u)},
                                                 {std::numeric_limits<float>::denorm_min(), -1e38f}};
  const auto packet = zuzi::encode_audio_packet(48000, frames);
  ASSERT_EQ(packet.size(), 4 + 8 * frames.size());
  EXPECT_EQ(u32_at(packet, 0), 48000u);
  EXPECT_EQ(packet[0], 0x80);  // little-endian: 48000 = 0x0000BB80
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(u32_at(packet, 4 + 8 * k), std::bit_cast<std::uint32_t>(frames[k].left)) << k;
    EXPECT_EQ(u32_at(packet, 8 + 8 * k), std::bit_cast<std::uint32_t>(frames[k].right)) << k;
  }
  EXPECT_EQ(zuzi::encode_audio_packet(44100, {}), (std::vector<std::uint8_t>{0x44, 0xAC, 0, 0}));
  EXPECT_EQ(zuzi::encode_audio_packet(0, std::vector<zuzi::StereoFrame>(2048)).size(), 16388u);
}

}  // namespace
