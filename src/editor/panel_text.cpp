// The panel's texts, byte for byte; pure choices from values the caller loaded.
#include "panel_text.h"

#include "pairing.h"

namespace zuzi {

std::string sample_rate_text(std::uint32_t sample_rate) {
  return "STEREO     •     " + std::to_string(sample_rate) + " Hz";
}

std::string status_text(PairingCode code, bool connected, bool port_busy) {
  if (code == 0) return "Готов к подключению";
  if (connected) return "В эфире";
  if (port_busy) return "Порт занят";
  return format_pairing_code(code);
}

std::string_view hint_text(PairingCode code, bool connected) {
  if (code == 0) return "Откройте сессию в браузере";
  if (connected) return "Звук передаётся в браузер";
  return "Введите код в разделе DAW";
}

}  // namespace zuzi
