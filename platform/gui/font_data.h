// The two font families the shell bakes, embedded in the module so that no font file has to be
// found at run time. Read-only bytes: never hand them to an atlas that would free them.
// Both are cut at build time to the characters of the texts the window draws (see
// zuzi_font_texts in CMakeLists.txt) and printable ASCII.
#pragma once
#include <cstddef>

#include "imgui.h"

namespace gui {

struct FontBytes {
  const unsigned char* data;
  std::size_t size;
};

FontBytes sans_font();  // DejaVu Sans: the proportional family
FontBytes mono_font();  // DejaVu Sans Mono: the monospace family

// The characters both fonts were cut to, as Dear ImGui glyph ranges (pairs, 0-terminated; static).
const ImWchar* embedded_glyph_ranges();

}  // namespace gui
