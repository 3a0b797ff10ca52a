// The embedded font bytes, assembled into read-only data at build time; never written.
#include "font_data.h"

#include "font_glyphs.h"

// The font files are assembled straight into the read-only data section.
#ifdef _WIN32
#define ZUZI_RODATA ".section .rdata,\"dr\"\n"
#define ZUZI_HIDE(sym) ""
#define ZUZI_BACK ".text\n"
#else
#define ZUZI_RODATA ".section .rodata\n"
#define ZUZI_HIDE(sym) ".hidden " sym "\n"
#define ZUZI_BACK ".previous\n"
#endif

#define ZUZI_EMBED(sym, path)                                                          \
  __asm__(ZUZI_RODATA ".balign 16\n.globl " sym "_begin\n" ZUZI_HIDE(sym "_begin") sym \
          "_begin:\n"                                                                  \
          ".incbin \"" path "\"\n.globl " sym "_end\n" ZUZI_HIDE(sym "_end") sym "_end:\n.byte 0\n" ZUZI_BACK)

ZUZI_EMBED("zuzi_font_sans", ZUZI_FONT_SANS_PATH);
ZUZI_EMBED("zuzi_font_mono", ZUZI_FONT_MONO_PATH);

extern "C" {
extern const unsigned char zuzi_font_sans_begin[], zuzi_font_sans_end[];
extern const unsigned char zuzi_font_mono_begin[], zuzi_font_mono_end[];
}

namespace gui {

FontBytes sans_font() {
  return {zuzi_font_sans_begin, static_cast<std::size_t>(zuzi_font_sans_end - zuzi_font_sans_begin)};
}

FontBytes mono_font() {
  return {zuzi_font_mono_begin, static_cast<std::size_t>(zuzi_font_mono_end - zuzi_font_mono_begin)};
}

const ImWchar* embedded_glyph_ranges() { return EMBEDDED_GLYPH_RANGES; }

}  // namespace gui
