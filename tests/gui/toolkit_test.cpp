// The toolkit headless: fonts are baked in the sizes a frame asks for, and the draw digest
// tells a changed frame from an unchanged one.
#include "platform/gui/toolkit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/draw_digest.h"

namespace gui {
namespace {

const ImWchar LATIN[] = {0x0020, 0x007F, 0};

struct Headless : ::testing::Test {
  Toolkit toolkit{1.0f, {14.0f, LATIN}};
  void SetUp() override {
    ImGui::SetCurrentContext(toolkit.context());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 100);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::SetCurrentContext(nullptr); }

  // One frame drawing `text` in a font of `points`; the digest of what it would show.
  std::uint64_t frame(const std::string& text, float points = 14.0f) {
    toolkit.prepare();
    toolkit.begin_frame();
    {
      FontScope font(Family::Proportional, points);
      ImGui::TextUnformatted(text.c_str());
    }
    toolkit.end_frame();
    return draw_digest(ImGui::GetDrawData());
  }
};

TEST_F(Headless, SizesAreBakedWhenAskedForAndStandInsServeUntilThen) {
  EXPECT_NEAR(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 14.0f, 0.5f) << "the body size is the default font";
  toolkit.begin_frame();
  ImFont* stand_in = Toolkit::font(Family::Proportional, 30.0f);
  EXPECT_NEAR(stand_in->FontSize, 14.0f, 0.5f) << "nearest baked size until the next prepare";
  ImFont* mono_stand_in = Toolkit::font(Family::Monospace, 20.0f);
  EXPECT_NE(mono_stand_in, nullptr);
  toolkit.end_frame();
  EXPECT_TRUE(toolkit.prepare()) << "the sizes asked for are baked before the next frame";
  EXPECT_FALSE(toolkit.prepare());
  toolkit.begin_frame();
  EXPECT_NEAR(Toolkit::font(Family::Proportional, 30.0f)->FontSize, 30.0f, 0.5f);
  EXPECT_NEAR(Toolkit::font(Family::Monospace, 20.0f)->FontSize, 20.0f, 0.5f);
  EXPECT_NEAR(Toolkit::font(Family::Proportional, 14.0f)->FontSize, 14.0f, 0.5f);
  toolkit.end_frame();
  EXPECT_FALSE(toolkit.prepare()) << "sizes already baked ask for nothing";
  // A new scale bakes every size asked for so far again.
  toolkit.set_scale(2.0f);
  EXPECT_TRUE(toolkit.prepare());
  toolkit.begin_frame();
  EXPECT_NEAR(Toolkit::font(Family::Proportional, 30.0f)->FontSize, 60.0f, 0.5f);
  EXPECT_FLOAT_EQ(Toolkit::px(10.0f), 20.0f);
  toolkit.end_frame();
}

TEST_F(Headless, DigestChangesWithWhatIsDrawnOnly) {
  const std::uint64_t first = frame("Ready");
  EXPECT_EQ(frame("Ready"), first) << "an unchanged frame has the same digest";
  EXPECT_NE(frame("Ready!"), first);
  frame("Ready", 20.0f);  // asks for the size; baked for the next frame
  const std::uint64_t baked = frame("Ready", 20.0f);
  EXPECT_NE(baked, first) << "another size draws another image";
  ImGui::GetIO().DisplaySize = ImVec2(201, 100);
  EXPECT_NE(frame("Ready"), first) << "a new display size is a new image";
}

}  // namespace
}  // namespace gui
