// The VST3 virtual key codes a host passes to the view, as the Win32 keys the shell posts.
#include <gtest/gtest.h>

#include "platform/gui/win32/virtual_keys.h"

namespace gui {
namespace {

TEST(VirtualKeys, VstCodesToWin32) {
  struct Case {
    int vst, win32;
  };
  const Case cases[] = {
      {0, 0},     {1, 0x08},  {2, 0x09},  {4, 0x0D},  {6, 0x1B},  {7, 0x20},  {11, 0x25}, {14, 0x28}, {15, 0x21},
      {16, 0x22}, {19, 0x0D}, {22, 0x2E}, {24, 0x60}, {33, 0x69}, {39, 0x6F}, {40, 0x70}, {51, 0x7B}, {52, 0x90},
      {54, 0x10}, {55, 0x11}, {56, 0x12}, {58, 0x5D}, {65, 0x7C}, {76, 0x87}, {77, 0x5B}, {78, 0},    {-1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(win32_virtual_key(c.vst), c.win32) << c.vst;
  for (int code = 1; code <= 77; ++code) EXPECT_NE(win32_virtual_key(code), 0) << code;
}

}  // namespace
}  // namespace gui
