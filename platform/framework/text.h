// Copies the descriptor's texts into the interface's fixed-size fields (8-bit and UTF-16) and
// back. Each copy is cut to the field's capacity less one and always ends with NUL.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace framework {

void copy_text(char* dst, std::size_t capacity, std::string_view utf8);
// From UTF-8 to UTF-16 units; never splits a surrogate pair at the cut.
void copy_text(char16_t* dst, std::size_t capacity, std::string_view utf8);
// A NUL-terminated UTF-16 text of at most `capacity` units, as UTF-8; bad surrogates become U+FFFD.
std::string utf8_from_utf16(const char16_t* src, std::size_t capacity);

}  // namespace framework
