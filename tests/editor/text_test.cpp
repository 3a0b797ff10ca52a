// The editor's pure functions: codes, their display form and the panel's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "src/editor/pairing.h"
#include "src/editor/panel_text.h"

namespace zuzi {
namespace {

TEST(PairingCode, FromRandomDraw) {
  struct Case {
    std::uint32_t r;
    PairingCode code;
  };
  const Case cases[] = {
      {0u, 10000000u}, {89999999u, 99999999u}, {90000000u, 10000000u}, {4294967295u, 74967295u}, {12345u, 10012345u},
  };
  for (const Case& c : cases) EXPECT_EQ(pairing_code_from_random(c.r), c.code) << c.r;
}

TEST(PairingCode, FreshCodesHaveEightDigits) {
  std::set<PairingCode> seen;
  for (int k = 0; k < 200; ++k) {
    const PairingCode code = new_pairing_code();
    ASSERT_GE(code, PAIRING_CODE_MIN);
    ASSERT_LT(code, PAIRING_CODE_MIN + PAIRING_CODE_SPAN);
    seen.insert(code);
  }
  EXPECT_GT(seen.size(), 190u) << "the random source repeats itself";
}

TEST(PairingCode, DisplayForm) {
  struct Case {
    PairingCode code;
    const char* shown;
  };
  const Case cases[] = {
      {10000000u, "1000 0000"}, {12345678u, "1234 5678"},     {10000042u, "1000 0042"}, {99999999u, "9999 9999"},
      {5u, "0 0005"},           {4294967295u, "429496 7295"}, {74967295u, "7496 7295"}, {0u, "0 0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_pairing_code(c.code), c.shown) << c.code;
}

TEST(PanelText, StatusHintAndButton) {
  struct Case {
    PairingCode code;
    bool connected, busy;
    const char* status;
    const char* hint;
    const char* button;
  };
  const Case cases[] = {
      {0, false, false, "Готов к подключению", "Откройте сессию в браузере", "Получить код"},
      {0, true, true, "Готов к подключению", "Откройте сессию в браузере", "Получить код"},
      {0, true, false, "Готов к подключению", "Откройте сессию в браузере", "Получить код"},
      {12345678, true, false, "В эфире", "Звук передаётся в браузер", "Остановить"},
      {12345678, true, true, "В эфире", "Звук передаётся в браузер", "Остановить"},
      {12345678, false, true, "Порт занят", "Введите код в разделе DAW", "Остановить"},
      {12345678, false, false, "1234 5678", "Введите код в разделе DAW", "Остановить"},
      {5, false, false, "0 0005", "Введите код в разделе DAW", "Остановить"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " connected=" << c.connected << " busy=" << c.busy);
    EXPECT_EQ(status_text(c.code, c.connected, c.busy), c.status);
    EXPECT_EQ(hint_text(c.code, c.connected), c.hint);
    EXPECT_EQ(button_text(c.code), c.button);
  }
}

TEST(PanelText, ExactBytes) {
  // Byte counts of the UTF-8 texts, so that a look-alike Latin letter cannot slip in.
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  const Case cases[] = {
      {std::string(TITLE_TEXT), 15},          {sample_rate_text(0).substr(0, 19), 19},
      {status_text(0, false, false), 36},     {status_text(1, true, false), 13},
      {status_text(1, false, true), 19},      {status_text(PAIRING_CODE_MIN, false, false), 9},
      {std::string(hint_text(0, false)), 49}, {std::string(hint_text(1, true)), 47},
      {std::string(hint_text(1, false)), 43}, {std::string(GET_CODE_TEXT), 23},
      {std::string(STOP_TEXT), 20},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.size(), c.bytes) << c.text;
  EXPECT_EQ(sample_rate_text(0).substr(6, 13), "     \xE2\x80\xA2     ");
}

TEST(PanelText, SampleRateLine) {
  struct Case {
    std::uint32_t rate;
    const char* line;
  };
  const Case cases[] = {
      {0, "STEREO     •     0 Hz"},
      {44100, "STEREO     •     44100 Hz"},
      {192000, "STEREO     •     192000 Hz"},
      {4294967295u, "STEREO     •     4294967295 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_rate_text(c.rate), c.line);
}

}  // namespace
}  // namespace zuzi
