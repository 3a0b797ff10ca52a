#include "text.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/utf8.h"

namespace framework {

void copy_text(char* dst, std::size_t capacity, std::string_view utf8) {
  if (capacity == 0) return;
  std::memset(dst, 0, capacity);
  std::memcpy(dst, utf8.data(), std::min(utf8.size(), capacity - 1));
}

void copy_text(char16_t* dst, std::size_t capacity, std::string_view utf8) {
  if (capacity == 0) return;
  std::memset(dst, 0, capacity * sizeof(char16_t));
  std::size_t out = 0, i = 0;
  while (i < utf8.size()) {
    const sys::Utf8Step step = sys::decode_utf8(utf8, i);  // a bad sequence becomes one U+FFFD
    const char32_t cp = step.code_point;
    i += step.length;
    const std::size_t units = cp >= 0x10000 ? 2 : 1;
    if (out + units > capacity - 1) break;
    if (units == 2) {
      dst[out++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      dst[out++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      dst[out++] = static_cast<char16_t>(cp);
    }
  }
}

std::string utf8_from_utf16(const char16_t* src, std::size_t capacity) {
  std::string out;
  for (std::size_t i = 0; i < capacity && src[i] != 0; ++i) {
    char32_t cp = src[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < capacity && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace framework
