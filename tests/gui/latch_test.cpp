// The click latch: a press and release inside one frame must still reach the toolkit as a click.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/click_latch.h"

namespace gui {
namespace {

// A script of events: 'D' press, 'U' release, '|' frame boundary. Each release is either
// delivered at once ('now') or after the next frame ('held'); the trace records that.
std::string run(const std::string& script, int button = 0) {
  ClickLatch latch;
  std::string trace;
  for (char event : script) {
    if (event == 'D') latch.press(button);
    if (event == 'U') trace += latch.release(button) ? "now " : "held ";
    if (event == '|') {
      const unsigned due = latch.frame_done();
      if (due & (1u << button)) trace += "late ";
    }
  }
  return trace;
}

TEST(ClickLatch, HoldsOnlyReleasesThatShareAFrameWithTheirPress) {
  struct Case {
    const char* script;
    const char* trace;
  };
  const Case cases[] = {
      {"D|U|", "now "},              // a slow click passes straight through
      {"DU|", "held late "},         // a quick tap: the frame sees the press, then the release
      {"DU||", "held late "},        // delivered once only
      {"DUDU|", "held held late "},  // a double tap within one frame still makes one click
      {"U|", "now "},                // a stray release (press made elsewhere)
      {"D|DU|", "held late "},       // a second press after a frame boundary
      {"DU|DU|", "held late held late "},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.script), c.trace) << c.script;
}

TEST(ClickLatch, ButtonsAreIndependentAndOutOfRangeIsIgnored) {
  ClickLatch latch;
  latch.press(0);
  EXPECT_TRUE(latch.release(1));
  EXPECT_FALSE(latch.release(0));
  EXPECT_TRUE(latch.holding());
  EXPECT_EQ(latch.frame_done(), 1u);
  EXPECT_FALSE(latch.holding());
  latch.press(9);
  EXPECT_TRUE(latch.release(9));
  EXPECT_TRUE(latch.release(-1));
}

}  // namespace
}  // namespace gui
