// The operating system's cryptographically secure random source.
#pragma once
#include <cstddef>

namespace sys {

// Fills buf with len random bytes. The sources used never fail in practice; the result is
// true when the system source answered.
bool fill_random(void* buf, std::size_t len);

}  // namespace sys
