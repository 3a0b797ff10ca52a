// The one strict UTF-8 decoder: well-formed sequences only (no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated or stray bytes). Pure and allocation-free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sys {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Step {
  char32_t code_point;  // U+FFFD when not valid
  std::size_t length;   // bytes consumed; at least 1 unless `at` was past the end
  bool valid;
};

namespace detail {

constexpr bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// An invalid sequence consumes its longest prefix that could still have begun a well-formed one
// (at least the lead byte), so each bad sequence yields one U+FFFD and the next lead byte is kept.
template <class Bytes>
constexpr Utf8Step decode_utf8_at(const Bytes& s, std::size_t at) {
  if (at >= s.size()) return {REPLACEMENT_CHARACTER, 0, false};
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  // The allowed range of the second byte carries all the lead-specific rules: E0 and F0 exclude
  // the overlong forms, ED the surrogates, F4 everything above U+10FFFF.
  std::size_t extra;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (in(lead, 0xC2, 0xDF)) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT_CHARACTER, 1, false};  // a stray continuation byte, C0, C1 or F5-FF
  }

  for (std::size_t k = 1; k <= extra; ++k) {
    if (at + k >= s.size()) return {REPLACEMENT_CHARACTER, k, false};
    const std::uint8_t b = byte(k);
    if (!(k == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF))) return {REPLACEMENT_CHARACTER, k, false};
    cp = cp << 6 | (b & 0x3F);
  }
  return {cp, extra + 1, true};
}

}  // namespace detail

// Decodes the code point that starts at bytes[at].
constexpr Utf8Step decode_utf8(std::span<const std::uint8_t> bytes, std::size_t at) {
  return detail::decode_utf8_at(bytes, at);
}
constexpr Utf8Step decode_utf8(std::string_view text, std::size_t at) { return detail::decode_utf8_at(text, at); }

constexpr bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

}  // namespace sys
