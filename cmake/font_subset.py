#!/usr/bin/env python3
"""Cuts the embedded fonts down to the characters the window can show.

The characters are those of the string and character literals in the given text sources (the
files that hold what the window draws), plus printable ASCII, which covers every number and code
formatted at run time and the toolkit's own stand-ins ('?' for a missing glyph, '.' for an
ellipsis). Writes, into OUT:
  glyphs.txt       the code points, one "U+XXXX" a line, as pyftsubset reads them
  font_glyphs.h    the same code points as Dear ImGui glyph ranges, so the atlas bakes exactly them
  <font name>.ttf  each font cut to those code points by pyftsubset

Usage: font_subset.py --pyftsubset PROG --out OUT --fonts FONT... [--texts FILE...]
The output depends only on the inputs: the fonts keep their own 'head' timestamps.
"""

import argparse
import os
import re
import subprocess
import sys

PRINTABLE_ASCII = range(0x20, 0x7F)

SIMPLE_ESCAPES = {
    "n": 0x0A, "t": 0x09, "r": 0x0D, "0": 0x00, "a": 0x07, "b": 0x08, "f": 0x0C, "v": 0x0B,
    "\\": 0x5C, "'": 0x27, '"': 0x22, "?": 0x3F,
}

PREFIXES = {"", "u8", "u", "U", "L"}
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
PP_NUMBER = re.compile(r"\.?[0-9](?:[0-9A-Za-z_.]|'[0-9A-Za-z_]|[eEpP][+-])*")  # 1'000 is no literal


class TextError(Exception):
    pass


def decode_escapes(body, where):
    """The bytes of a literal's body: UTF-8 as written, with C++ escapes resolved."""
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode("utf-8")
            i += 1
            continue
        i += 1
        if i >= len(body):
            raise TextError(f"{where}: a literal ends in a lone backslash")
        e = body[i]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 1:])
            if not m:
                raise TextError(f"{where}: \\x without digits")
            out.append(int(m.group(0), 16) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            digits = body[i + 1:i + 1 + n]
            if not re.fullmatch(r"[0-9A-Fa-f]{%d}" % n, digits):
                raise TextError(f"{where}: \\{e} needs {n} hex digits")
            out += chr(int(digits, 16)).encode("utf-8")
            i += 1 + n
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += len(m.group(0))
        elif e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        else:
            raise TextError(f"{where}: unknown escape \\{e}")
    return bytes(out)


def literals(source, name):
    """The bytes of every string and character literal in C++ source, comments skipped, each with
    where it starts."""
    i = 0
    n = len(source)
    while i < n:
        if source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            if end < 0:
                raise TextError(f"{name}: a comment never ends")
            i = end + 2
            continue
        number = PP_NUMBER.match(source, i)
        if number:
            i = number.end()
            continue
        word = IDENTIFIER.match(source, i)
        prefix = word.group(0) if word else ""
        start = i + len(prefix)
        raw = prefix.endswith("R")
        if raw:
            prefix = prefix[:-1]
        if start >= n or source[start] not in "\"'" or prefix not in PREFIXES or (raw and source[start] != '"'):
            i = start if word else i + 1  # an identifier, or any other character
            continue
        where = f"{name}:{source.count(chr(10), 0, i) + 1}"
        if raw:  # R"delim( ... )delim": no escapes
            opening = source.find("(", start)
            if opening < 0:
                raise TextError(f"{where}: a raw string never opens")
            close = ")" + source[start + 1:opening] + '"'
            end = source.find(close, opening)
            if end < 0:
                raise TextError(f"{where}: a raw string never ends")
            yield source[opening + 1:end].encode("utf-8"), where
            i = end + len(close)
            continue
        quote = source[start]
        j = start + 1
        while j < n and source[j] != quote:
            if source[j] == "\n":
                raise TextError(f"{where}: a literal runs past the end of its line")
            j += 2 if source[j] == "\\" else 1
        if j >= n:
            raise TextError(f"{where}: a literal never ends")
        yield decode_escapes(source[start + 1:j], where), where
        i = j + 1


def code_points(text_files):
    """Every code point the texts can draw, with printable ASCII; control characters are no glyphs."""
    wanted = set(PRINTABLE_ASCII)
    for path in text_files:
        try:
            with open(path, encoding="utf-8") as f:
                source = f.read()
        except UnicodeDecodeError as e:
            raise TextError(f"{path}: not UTF-8 ({e.reason})") from None
        for raw, where in literals(source, path):
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError as e:
                raise TextError(f"{where}: a literal is not UTF-8 ({e.reason})") from None
            wanted.update(ord(c) for c in text if ord(c) >= 0x20 and not 0x7F <= ord(c) < 0xA0)
    too_high = sorted(c for c in wanted if c > 0xFFFF)
    if too_high:
        raise TextError(f"U+{too_high[0]:X} is beyond the toolkit's 16-bit glyph ranges")
    return sorted(wanted)


def ranges(points):
    """Runs of consecutive code points as inclusive (first, last) pairs."""
    runs = []
    for c in points:
        if runs and runs[-1][1] == c - 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return runs


def header(points):
    pairs = ", ".join(f"0x{a:04X}, 0x{b:04X}" for a, b in ranges(points))
    return (
        "// Written by cmake/font_subset.py: the characters the embedded fonts were cut to.\n"
        "#pragma once\n"
        '#include "imgui.h"\n\n'
        "namespace gui {\n\n"
        f"inline constexpr ImWchar EMBEDDED_GLYPH_RANGES[] = {{{pairs}, 0}};\n\n"
        "}  // namespace gui\n"
    )


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pyftsubset", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--fonts", nargs="+", required=True)
    parser.add_argument("--texts", nargs="*", default=[])
    args = parser.parse_args(argv)

    try:
        points = code_points(args.texts)
    except (TextError, OSError) as e:
        print(f"font_subset: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    glyphs = os.path.join(args.out, "glyphs.txt")
    with open(glyphs, "w", encoding="utf-8") as f:
        f.write("".join(f"U+{c:04X}\n" for c in points))
    for font in args.fonts:
        target = os.path.join(args.out, os.path.basename(font))
        # No hinting: the atlas rasterises outlines without it. No layout or math tables: the toolkit
        # places glyphs by their advances alone.
        command = [args.pyftsubset, font, f"--unicodes-file={glyphs}", f"--output-file={target}",
                   "--no-hinting", "--layout-features=", "--drop-tables+=GSUB,GPOS,GDEF,kern,MATH",
                   "--no-recalc-timestamp", "--no-recalc-bounds"]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print(f"font_subset: pyftsubset failed on {font}:\n{result.stderr}", file=sys.stderr)
            return 1
    with open(os.path.join(args.out, "font_glyphs.h"), "w", encoding="utf-8") as f:
        f.write(header(points))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
