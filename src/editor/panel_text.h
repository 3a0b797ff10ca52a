// The status panel's texts, chosen from the shared fields the way a frame sees them. Pure: the
// caller loads the atomics and passes the values in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "src/session/session_state.h"

namespace zuzi {

inline constexpr std::string_view TITLE_TEXT = "Vantri  /  Zuzi";
inline constexpr std::string_view GET_CODE_TEXT = "Получить код";
inline constexpr std::string_view STOP_TEXT = "Остановить";

// "STEREO     •     44100 Hz".
std::string sample_rate_text(std::uint32_t sample_rate);

// With the code at 0 neither flag shows; on air wins over a busy port.
std::string status_text(PairingCode code, bool connected, bool port_busy);

// port_busy never changes the hint, so it is not an argument.
std::string_view hint_text(PairingCode code, bool connected);

// The button follows the frame's code snapshot, and so does its action.
constexpr std::string_view button_text(PairingCode code) { return code == 0 ? GET_CODE_TEXT : STOP_TEXT; }

}  // namespace zuzi
