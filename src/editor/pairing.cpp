// Drawing and showing pairing codes; the only system call is the random source.
#include "pairing.h"

#include <cstdio>

#include "platform/sys/random.h"

namespace zuzi {

PairingCode new_pairing_code() {
  unsigned char bytes[4] = {};
  (void)sys::fill_random(bytes, sizeof bytes);  // the sources used never fail
  const std::uint32_t r = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                          std::uint32_t{bytes[3]} << 24;
  return pairing_code_from_random(r);
}

std::string format_pairing_code(PairingCode code) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%u %04u", static_cast<unsigned>(code / 10000),
                              static_cast<unsigned>(code % 10000));
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace zuzi
