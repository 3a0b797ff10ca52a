// The two font families the shell bakes, embedded in the module so that no font file has to be
// found at run time. Read-only bytes: never hand them to an atlas that would free them.
#pragma once
#include <cstddef>

namespace gui {

struct FontBytes {
  const unsigned char* data;
  std::size_t size;
};

FontBytes sans_font();  // DejaVu Sans: the proportional family
FontBytes mono_font();  // DejaVu Sans Mono: the monospace family

}  // namespace gui
