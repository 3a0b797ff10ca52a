// The editor drawn headless through a real toolkit context: layout, the click action, the
// repaint request and the fonts' coverage of every text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"  // ImTextCharFromUtf8
#include "platform/gui/toolkit.h"
#include "platform/sys/thread_role.h"
#include "src/editor/editor.h"
#include "src/editor/pairing.h"
#include "src/editor/panel_text.h"
#include "src/lib/zuzi_plugin.h"

namespace zuzi {
namespace {

struct Headless : ::testing::Test {
  std::unique_ptr<gui::Toolkit> toolkit;
  SharedSession state = std::make_shared<SessionState>();
  ImVec2 button_min, button_max;

  void open(float scale) {
    toolkit = std::make_unique<gui::Toolkit>(scale, editor_fonts());
    ImGui::SetCurrentContext(toolkit->context());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(EDITOR_SIZE.width * scale, EDITOR_SIZE.height * scale);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void SetUp() override {
    sys::set_thread_role(sys::ThreadRole::Gui);
    open(1.0f);
  }
  void TearDown() override {
    ImGui::SetCurrentContext(nullptr);
    toolkit.reset();
  }

  // One frame of the whole editor, built again where it asked for sizes not baked yet, as the
  // window shells do.
  void frame() {
    for (int pass = 0; pass < 2; ++pass) {
      toolkit->prepare();
      toolkit->begin_frame();
      editor_update(state);
      toolkit->end_frame();
      if (!toolkit->prepare()) break;
    }
  }
  // One frame of the panel alone with a given snapshot; records the button's rectangle.
  void panel_frame(PairingCode snapshot) {
    toolkit->begin_frame();
    draw_panel(state, snapshot, ACCENT_COLOR);
    button_min = ImGui::GetItemRectMin();
    button_max = ImGui::GetItemRectMax();
    toolkit->end_frame();
  }
  void mouse(ImVec2 at, bool down) {
    ImGui::GetIO().MousePos = at;
    ImGui::GetIO().MouseDown[0] = down;
  }
  ImVec2 button_centre() const { return ImVec2((button_min.x + button_max.x) / 2, (button_min.y + button_max.y) / 2); }
  // Press in one frame, release in the next: the toolkit's ordinary click.
  void click(PairingCode snapshot) {
    panel_frame(snapshot);
    mouse(button_centre(), true);
    panel_frame(snapshot);
    mouse(button_centre(), false);
    panel_frame(snapshot);
  }
};

TEST_F(Headless, ButtonIsCentredAndFixedSizeAtEveryScale) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    open(scale);
    panel_frame(0);
    SCOPED_TRACE(scale);
    EXPECT_FLOAT_EQ(button_max.x - button_min.x, 220.0f * scale);
    EXPECT_FLOAT_EQ(button_max.y - button_min.y, 40.0f * scale);
    EXPECT_NEAR((button_min.x + button_max.x) / 2, EDITOR_SIZE.width * scale / 2, 1.0f);
    EXPECT_LE(button_max.y, EDITOR_SIZE.height * scale) << "the column overflows the window";
    EXPECT_NEAR(ImGui::GetFont()->FontSize, BODY_SIZE * scale, 0.5f);
  }
}

TEST_F(Headless, ClickFollowsTheSnapshot) {
  struct Case {
    PairingCode snapshot;
    PairingCode stored_before;
    bool expect_fresh;  // else 0
  };
  const Case cases[] = {
      {0, 0, true},
      {0, 55555555, true},  // the button read "Получить код": a fresh code, whatever is stored now
      {12345678, 12345678, false},
      {12345678, 0, false},  // "Остановить" still stores 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.snapshot << " over " << c.stored_before);
    state->code.store(c.stored_before);
    click(c.snapshot);
    const PairingCode now = state->code.load();
    if (c.expect_fresh) {
      EXPECT_GE(now, PAIRING_CODE_MIN);
      EXPECT_LT(now, PAIRING_CODE_MIN + PAIRING_CODE_SPAN);
      EXPECT_NE(now, c.stored_before);
    } else {
      EXPECT_EQ(now, 0u);
    }
  }
}

TEST_F(Headless, NoClickWithoutRelease) {
  panel_frame(0);
  mouse(button_centre(), true);
  panel_frame(0);
  panel_frame(0);
  EXPECT_EQ(state->code.load(), 0u);
  mouse(ImVec2(1, 1), false);  // released off the button: no click
  panel_frame(0);
  EXPECT_EQ(state->code.load(), 0u);
}

TEST_F(Headless, EveryFrameAsksForTheNextWithinTheInterval) {
  EXPECT_FALSE(toolkit->frame_request().has_value());
  for (int k = 0; k < 3; ++k) {
    frame();
    ASSERT_TRUE(toolkit->frame_request().has_value());
    EXPECT_EQ(*toolkit->frame_request(), REPAINT_INTERVAL);
  }
  toolkit->begin_frame();
  toolkit->end_frame();
  EXPECT_FALSE(toolkit->frame_request().has_value()) << "a request lasts one frame";
}

TEST_F(Headless, WholeEditorClicksThroughItsColumn) {
  frame();
  // Find the button by hovering down the middle of the window.
  bool clicked = false;
  for (float y = 0; y < EDITOR_SIZE.height && !clicked; y += 4) {
    mouse(ImVec2(EDITOR_SIZE.width / 2, y), true);
    frame();
    mouse(ImVec2(EDITOR_SIZE.width / 2, y), false);
    frame();
    clicked = state->code.load() != 0;
  }
  ASSERT_TRUE(clicked);
  mouse(ImVec2(0, 0), false);
  frame();
}

TEST_F(Headless, FontsCoverEveryText) {
  const std::string texts[] =
      {std::string(TITLE_TEXT),          sample_rate_text(48000),         status_text(0, false, false),
       status_text(1, true, false),      status_text(1, false, true),     status_text(12345678, false, false),
       std::string(hint_text(0, false)), std::string(hint_text(1, true)), std::string(hint_text(1, false)),
       std::string(GET_CODE_TEXT),       std::string(STOP_TEXT)};
  for (gui::Family family : {gui::Family::Proportional, gui::Family::Monospace}) {
    ImFont* font = gui::Toolkit::font(family, BODY_SIZE);
    ASSERT_NE(font, nullptr);
    for (const std::string& text : texts) {
      const char* p = text.c_str();
      while (*p) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << "U+" << std::hex << c << " in " << text << " family " << static_cast<int>(family);
      }
    }
  }
}

TEST_F(Headless, FontSizesFollowTheScale) {
  struct Case {
    gui::Family family;
    float points;
  };
  const Case cases[] = {{gui::Family::Proportional, 23.0f},
                        {gui::Family::Monospace, 28.0f},
                        {gui::Family::Proportional, BODY_SIZE}};
  for (float scale : {1.0f, 1.5f}) {
    open(scale);
    frame();
    for (const Case& c : cases) EXPECT_NEAR(gui::Toolkit::font(c.family, c.points)->FontSize, c.points * scale, 0.5f);
  }
  // A new scale is baked at the next prepare.
  toolkit->set_scale(2.0f);
  EXPECT_TRUE(toolkit->prepare());
  EXPECT_FALSE(toolkit->prepare());
  EXPECT_NEAR(gui::Toolkit::font(gui::Family::Monospace, 28.0f)->FontSize, 56.0f, 0.5f);
  EXPECT_FLOAT_EQ(gui::Toolkit::px(16.0f), 32.0f);
}

TEST_F(Headless, ContextIsPerWindowAndWritesNoFiles) {
  gui::Toolkit other(1.0f, editor_fonts());
  EXPECT_NE(other.context(), toolkit->context());
  EXPECT_EQ(ImGui::GetCurrentContext(), toolkit->context()) << "making a toolkit leaves the current context alone";
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
}

// The window shell wraps every message in "make this window's context current, then put back
// what was current". Where nothing was, nothing may be left current: a window's context left
// current would be put back after the window closed, and the next window's toolkit would write
// into the freed context.
TEST(ToolkitContext, WhereNoneWasCurrentNoneIsLeftCurrent) {
  ImGui::SetCurrentContext(nullptr);
  auto first = std::make_unique<gui::Toolkit>(1.0f, editor_fonts());
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  // A window closing: its context current for the teardown, then the earlier one put back.
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(first->context());
  first.reset();
  ImGui::SetCurrentContext(before);
  // The same window opened again.
  gui::Toolkit second(1.0f, editor_fonts());
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(EditorHook, AlwaysAnEditorOfTheFixedSizeHoldingTheSession) {
  std::unique_ptr<framework::Editor> editor;
  std::weak_ptr<SessionState> session;
  {
    ZuziPlugin plugin;
    editor = plugin.create_editor();
    session = plugin.share_session();
    ASSERT_NE(editor, nullptr);
    EXPECT_FLOAT_EQ(editor->logical_size().width, 360.0f);
    EXPECT_FLOAT_EQ(editor->logical_size().height, 240.0f);
#ifdef _WIN32
    EXPECT_TRUE(editor->supports("HWND"));
    EXPECT_FALSE(editor->supports("X11EmbedWindowID"));
#else
    EXPECT_TRUE(editor->supports("X11EmbedWindowID"));
    EXPECT_FALSE(editor->supports("HWND"));
#endif
    EXPECT_FALSE(editor->supports("NSView"));
  }
  EXPECT_FALSE(session.expired()) << "the editor keeps the record alive after the instance";
  editor.reset();
  EXPECT_TRUE(session.expired());
}

}  // namespace
}  // namespace zuzi
