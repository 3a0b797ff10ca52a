// The fonts cut at build time against what the editor shows: every state of the panel draws
// with no character missing, and each embedded font holds exactly the characters the atlas is
// told to bake.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "imgui.h"
#include "platform/gui/font_data.h"
#include "platform/gui/toolkit.h"
#include "platform/sys/thread_role.h"
#include "src/editor/editor.h"
#include "src/editor/pairing.h"
#include "src/session/session_state.h"

// Dear ImGui's own copy defines its functions static, so this one stays in this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "imstb_truetype.h"

namespace zuzi {
namespace {

// What a font draws for a character it lacks, in place of its own stand-in (a '?' that a text
// might also hold): texture coordinates outside the atlas, which no real glyph has.
constexpr float MISSING_UV = 2.0f;

ImFontGlyph missing_glyph() {
  ImFontGlyph glyph{};
  glyph.Visible = 1;
  glyph.AdvanceX = 8.0f;
  glyph.X1 = 8.0f;
  glyph.Y1 = 10.0f;
  glyph.U0 = glyph.V0 = glyph.U1 = glyph.V1 = MISSING_UV;
  return glyph;
}

// Glyphs in the last frame drawn with the stand-in, four corners each.
int missing_drawn() {
  int corners = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) corners += v.uv.x == MISSING_UV && v.uv.y == MISSING_UV;
  return corners / 4;
}

std::set<unsigned> range_points(const ImWchar* ranges) {
  std::set<unsigned> points;
  for (; ranges[0] != 0; ranges += 2)
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) points.insert(c);
  return points;
}

struct EditorGlyphs : ::testing::Test {
  gui::Toolkit toolkit{1.0f, editor_fonts()};
  SharedSession state = std::make_shared<SessionState>();
  ImFontGlyph missing = missing_glyph();

  void SetUp() override {
    sys::set_thread_role(sys::ThreadRole::Gui);
    ImGui::SetCurrentContext(toolkit.context());
    ImGuiIO& io = ImGui::GetIO();
    // Wider than the window, so that no glyph is clipped away unseen.
    io.DisplaySize = ImVec2(EDITOR_SIZE.width * 4, EDITOR_SIZE.height * 4);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::SetCurrentContext(nullptr); }

  // One frame of the whole editor, baked again until every size it asks for is there; the
  // number of characters it drew that a font lacked.
  int missing_in_frame() {
    toolkit.prepare();
    for (;;) {
      for (ImFont* font : ImGui::GetIO().Fonts->Fonts) font->FallbackGlyph = &missing;
      toolkit.begin_frame();
      editor_update(state);
      toolkit.end_frame();
      if (!toolkit.prepare()) break;
    }
    return missing_drawn();
  }
};

TEST_F(EditorGlyphs, EveryStateDrawsWithNoMissingCharacter) {
  // Between them the rates and codes show every digit.
  const std::uint32_t rates[] = {0, 44100, 384000, 4294967295u};
  const PairingCode codes[] = {0, PAIRING_CODE_MIN, 12345678, PAIRING_CODE_MIN + PAIRING_CODE_SPAN - 1};
  for (std::uint32_t rate : rates)
    for (PairingCode code : codes)
      for (bool connected : {false, true})
        for (bool busy : {false, true}) {
          state->sample_rate = rate;
          state->code = code;
          state->connected = connected;
          state->port_busy = busy;
          EXPECT_EQ(missing_in_frame(), 0)
              << "rate " << rate << " code " << code << " connected " << connected << " busy " << busy;
        }
}

TEST_F(EditorGlyphs, TheStandInIsSeenWhereACharacterIsMissing) {
  // The check above could pass by never seeing the stand-in: a text outside the fonts must show it.
  toolkit.prepare();
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) font->FallbackGlyph = &missing;
  toolkit.begin_frame();
  ImGui::TextUnformatted("\xD0\x96\xE2\x82\xAC");  // Ж and €, in no text of the editor
  toolkit.end_frame();
  EXPECT_EQ(missing_drawn(), 2);
}

TEST(EmbeddedFonts, HoldExactlyTheCharactersTheAtlasBakes) {
  const std::set<unsigned> baked = range_points(editor_fonts().glyph_ranges);
  for (unsigned c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(baked.count(c)) << "printable ASCII U+" << std::hex << c;
  const gui::FontBytes fonts[] = {gui::sans_font(), gui::mono_font()};
  for (const gui::FontBytes& font : fonts) {
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, font.data, stbtt_GetFontOffsetForIndex(font.data, 0)));
    std::set<unsigned> held;
    for (unsigned c = 1; c <= 0xFFFF; ++c)
      if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0) held.insert(c);
    std::vector<unsigned> lacking, extra;
    for (unsigned c : baked)
      if (!held.count(c)) lacking.push_back(c);
    for (unsigned c : held)
      if (!baked.count(c)) extra.push_back(c);
    EXPECT_TRUE(lacking.empty()) << lacking.size() << " characters to bake are not in the font, first U+" << std::hex
                                 << (lacking.empty() ? 0 : lacking.front());
    EXPECT_TRUE(extra.empty()) << extra.size() << " characters in the font are never baked, first U+" << std::hex
                               << (extra.empty() ? 0 : extra.front());
  }
}

}  // namespace
}  // namespace zuzi
