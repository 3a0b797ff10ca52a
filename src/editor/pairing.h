// Pairing codes: how the editor draws a fresh one and how it shows one. Pure apart from
// new_pairing_code, which reads the system random source; nothing here touches the session.
#pragma once
#include <cstdint>
#include <string>

#include "src/session/session_state.h"

namespace zuzi {

inline constexpr PairingCode PAIRING_CODE_MIN = 10000000;
inline constexpr PairingCode PAIRING_CODE_SPAN = 90000000;

// The code for one 32-bit random draw. No rejection of the uneven tail: low remainders come up
// 48 times in 2^32 and the rest 47 times, which is fine for a code that admits one connection.
constexpr PairingCode pairing_code_from_random(std::uint32_t r) { return r % PAIRING_CODE_SPAN + PAIRING_CODE_MIN; }

// A fresh code from the system random source: always eight digits, never 0.
PairingCode new_pairing_code();

// "1234 5678": the quotient by 10000 unpadded, a space, the remainder zero-filled to four digits.
std::string format_pairing_code(PairingCode code);

}  // namespace zuzi
