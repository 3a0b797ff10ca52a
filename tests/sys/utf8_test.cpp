// The strict UTF-8 decoder: a table of single sequences at every boundary, the replacement of
// bad sequences in running text, and exhaustive round trips against a plain encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/utf8.h"

namespace {

constexpr char32_t FFFD = 0xFFFD;

std::string hex(std::string_view s) {
  std::string out;
  for (const char c : s) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

// The textbook encoder, surrogates included, so that their encodings can be fed to the decoder.
std::string encode(char32_t cp) {
  std::string out;
  const auto put = [&](unsigned v) { out += static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | (cp >> 12 & 0x3F));
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

static_assert(sys::decode_utf8(std::string_view("\xE2\x82\xAC"), 0).code_point == 0x20AC);
static_assert(!sys::decode_utf8(std::string_view("\xC0\x80"), 0).valid);

TEST(Utf8Decode, OneSequenceAtTheStart) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
    bool valid;
  } cases[] = {
      // One to four bytes, at the lowest and highest value of each length.
      {std::string_view("\0", 1), 0x00, 1, true},
      {"A", 0x41, 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},  // just below the surrogates
      {"\xEE\x80\x80", 0xE000, 3, true},  // just above them
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      // Only the first sequence is read.
      {"ab", 0x61, 1, true},
      {"\xC3\xA9\xC3\xA9", 0xE9, 2, true},
      // Overlong forms, at both ends of each range a shorter form covers.
      {"\xC0\x80", FFFD, 1, false},
      {"\xC1\xBF", FFFD, 1, false},
      {"\xE0\x80\x80", FFFD, 1, false},
      {"\xE0\x9F\xBF", FFFD, 1, false},
      {"\xF0\x80\x80\x80", FFFD, 1, false},
      {"\xF0\x8F\xBF\xBF", FFFD, 1, false},
      // Surrogates.
      {"\xED\xA0\x80", FFFD, 1, false},
      {"\xED\xAF\xBF", FFFD, 1, false},
      {"\xED\xB0\x80", FFFD, 1, false},
      {"\xED\xBF\xBF", FFFD, 1, false},
      // Above U+10FFFF, and lead bytes that can only start such values or five- and six-byte forms.
      {"\xF4\x90\x80\x80", FFFD, 1, false},
      {"\xF4\xBF\xBF\xBF", FFFD, 1, false},
      {"\xF5\x80\x80\x80", FFFD, 1, false},
      {"\xF7\xBF\xBF\xBF", FFFD, 1, false},
      {"\xF8\x88\x80\x80\x80", FFFD, 1, false},
      {"\xFC\x84\x80\x80\x80\x80", FFFD, 1, false},
      {"\xFE", FFFD, 1, false},
      {"\xFF", FFFD, 1, false},
      // Truncated by the end of the bytes: the whole started sequence is one bad sequence.
      {"\xC2", FFFD, 1, false},
      {"\xE2", FFFD, 1, false},
      {"\xE2\x82", FFFD, 2, false},
      {"\xE0\xA0", FFFD, 2, false},
      {"\xF0\x9F", FFFD, 2, false},
      {"\xF0\x9F\x8E", FFFD, 3, false},
      {"\xF4\x8F\xBF", FFFD, 3, false},
      {std::string_view("\xC3\xA9", 1), FFFD, 1, false},  // the end of the view, not of the literal
      // Cut short by a byte that is no continuation: that byte is left for the next step.
      {"\xC3\x41", FFFD, 1, false},  // 41 is "A"
      {"\xE2\x82\x41", FFFD, 2, false},
      {"\xF0\x9F\x8E\x41", FFFD, 3, false},
      {"\xE2\xC3\xA9", FFFD, 1, false},
      // Stray continuation bytes.
      {"\x80", FFFD, 1, false},
      {"\xBF", FFFD, 1, false},
      {"\x80\x80", FFFD, 1, false},
  };
  for (const Case& c : cases) {
    const sys::Utf8Step step = sys::decode_utf8(c.bytes, 0);
    EXPECT_EQ(step.valid, c.valid) << hex(c.bytes);
    EXPECT_EQ(step.code_point, c.code_point) << hex(c.bytes);
    EXPECT_EQ(step.length, c.length) << hex(c.bytes);
    // Both overloads read the same bytes the same way.
    const sys::Utf8Step from_bytes = sys::decode_utf8(bytes_of(c.bytes), 0);
    EXPECT_EQ(from_bytes.valid, step.valid) << hex(c.bytes);
    EXPECT_EQ(from_bytes.code_point, step.code_point) << hex(c.bytes);
    EXPECT_EQ(from_bytes.length, step.length) << hex(c.bytes);
  }
}

TEST(Utf8Decode, ReadsAtTheIndexAndNothingPastTheEnd) {
  const std::string_view s = "x\xC3\xA9y";
  const sys::Utf8Step mid = sys::decode_utf8(s, 1);
  EXPECT_TRUE(mid.valid);
  EXPECT_EQ(mid.code_point, 0xE9u);
  EXPECT_EQ(mid.length, 2u);
  const sys::Utf8Step inside = sys::decode_utf8(s, 2);  // the continuation byte on its own
  EXPECT_FALSE(inside.valid);
  EXPECT_EQ(inside.length, 1u);
  for (const std::size_t at : {s.size(), s.size() + 5}) {
    const sys::Utf8Step past = sys::decode_utf8(s, at);
    EXPECT_FALSE(past.valid) << at;
    EXPECT_EQ(past.length, 0u) << at;
  }
}

// Walking text step by step gives one U+FFFD per bad sequence and resumes at the next lead byte.
TEST(Utf8Decode, RunningTextReplacesEachBadSequenceOnce) {
  const struct {
    std::string_view bytes;
    std::u32string expected;
  } cases[] = {
      {"", U""},
      {"plain", U"plain"},
      {"\xD0\x9E\xD0\xBA", U"\u041E\u043A"},
      {"a\xF0\x9F\x8E\xB5z", U"a\U0001F3B5z"},
      {"a\xF0\x9F\x8E\x62", U"a\uFFFDb"},  // 62 is "b"
      {"a\x80\x80z", U"a\uFFFD\uFFFDz"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // ED is refused at once: A0 and 80 are strays
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},
      {"\xF4\x90\x80\x80!", U"\uFFFD\uFFFD\uFFFD\uFFFD!"},
      {"\xE2\x82", U"\uFFFD"},
  };
  for (const auto& c : cases) {
    std::u32string got;
    for (std::size_t i = 0; i < c.bytes.size();) {
      const sys::Utf8Step step = sys::decode_utf8(c.bytes, i);
      ASSERT_GE(step.length, 1u) << hex(c.bytes);
      got += step.code_point;
      i += step.length;
    }
    EXPECT_EQ(got, c.expected) << hex(c.bytes);
  }
}

TEST(Utf8Valid, WholeTexts) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xD0\x9E\xD1\x81\xD1\x82", true},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z", true},
      {"ok\x80", false},
      {"\xC3\xA9\xC3", false},
      {"a\xED\xA0\x80\x62", false},
      {"\xC1\xBF", false},
      {"\xF4\x90\x80\x80", false},
  };
  for (const auto& [s, ok] : cases) EXPECT_EQ(sys::is_valid_utf8(bytes_of(s)), ok) << hex(s);
}

// Every scalar value decodes from its encoding; every surrogate's encoding is refused.
TEST(Utf8Decode, EveryCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string e = encode(cp);
    const sys::Utf8Step step = sys::decode_utf8(e, 0);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (surrogate) {
      ASSERT_FALSE(step.valid) << hex(e);
    } else {
      ASSERT_TRUE(step.valid) << hex(e);
      ASSERT_EQ(step.code_point, cp) << hex(e);
      ASSERT_EQ(step.length, e.size()) << hex(e);
    }
  }
}

// The other direction, over every string of one to three bytes and every four-byte string with
// a lead of F0 or above and a chosen tail: whatever is accepted is exactly the encoding of what
// it decodes to, so nothing but the one shortest form of a scalar value passes.
TEST(Utf8Decode, OnlyShortestFormsAreAccepted) {
  std::string s;
  const auto check = [&s] {
    const sys::Utf8Step step = sys::decode_utf8(s, 0);
    ASSERT_GE(step.length, 1u) << hex(s);
    ASSERT_LE(step.length, s.size()) << hex(s);
    if (step.valid) {
      ASSERT_EQ(encode(step.code_point), s.substr(0, step.length)) << hex(s);
    } else {
      ASSERT_EQ(step.code_point, FFFD) << hex(s);
    }
  };
  for (unsigned a = 0; a < 256; ++a) {
    s.assign(1, static_cast<char>(a));
    check();
    for (unsigned b = 0; b < 256; ++b) {
      s.assign({static_cast<char>(a), static_cast<char>(b)});
      check();
      for (unsigned c = 0; c < 256; ++c) {
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        check();
        if (HasFatalFailure()) return;
      }
    }
  }
  for (unsigned a = 0xF0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      for (const unsigned tail : {0x00u, 0x7Fu, 0x80u, 0xA5u, 0xBFu, 0xC0u}) {
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(0x80), static_cast<char>(tail)});
        check();
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(tail), static_cast<char>(0xBF)});
        check();
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
