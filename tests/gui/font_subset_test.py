"""cmake/font_subset.py: which characters it takes from C++ sources, and that the cut fonts
come out the same bytes on every run, whatever the clock or the time zone."""

import importlib.util
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("font_subset", os.path.join(ROOT, "cmake", "font_subset.py"))
font_subset = importlib.util.module_from_spec(spec)
spec.loader.exec_module(font_subset)

DEJAVU = "/usr/share/fonts/truetype/dejavu"
FONTS = [f"{DEJAVU}/DejaVuSans.ttf", f"{DEJAVU}/DejaVuSansMono.ttf"]


def beyond_ascii(tmp_path, source):
    path = tmp_path / "texts.cpp"
    path.write_text(source, encoding="utf-8")
    return {chr(c) for c in font_subset.code_points([str(path)]) if c >= 0x7F}


@pytest.mark.parametrize(
    "source, taken",
    [
        ('auto t = "Готов";', "Готв"),
        ('auto t = "\\xE2\\x80\\xA2 \\u0451\\U00000416";', "•ёЖ"),  # escaped UTF-8 bytes and code points
        ("auto t = u8\"Ж\"; auto c = U'ё';", "Жё"),
        ('auto t = R"x(Ж "quoted" \\n)x";', "Ж"),  # a raw string: the backslash is no escape
        ('// "Ж" in a comment\n/* "Щ"\n "Ы" */ auto t = "ё";', "ё"),
        ("int n = 1'000; auto t = \"Ж\";", "Ж"),  # digit separators open no character literal
        ('auto t = "\\"Ж\\\\"; auto u = CALL"ё";', "Жё"),  # an identifier ending in L is no prefix
        ('auto t = "tab\\there\\n\\x7F\\u0085";', ""),  # control characters are no glyphs
    ],
)
def test_characters_taken_from_literals(tmp_path, source, taken):
    assert beyond_ascii(tmp_path, source) == set(taken)


@pytest.mark.parametrize(
    "source, message",
    [
        ('auto t = "\\xFF";', "not UTF-8"),
        ('auto t = "\U0001F600";', "16-bit"),
        ('auto t = "never closed;\nint x;', "past the end of its line"),
        ('auto t = "\\q";', "unknown escape"),
    ],
)
def test_a_text_it_cannot_read_stops_the_build(tmp_path, source, message):
    with pytest.raises(font_subset.TextError, match=message):
        beyond_ascii(tmp_path, source)


def test_ranges_join_neighbours():
    assert font_subset.ranges([0x20, 0x21, 0x22, 0x451, 0x2022, 0x2023]) == [[0x20, 0x22], [0x451, 0x451], [0x2022, 0x2023]]


def cut(tmp_path, name, texts, **env):
    out = tmp_path / name
    pyftsubset = "/usr/bin/pyftsubset"
    command = [sys.executable, os.path.join(ROOT, "cmake", "font_subset.py"), "--pyftsubset", pyftsubset,
               "--out", str(out), "--fonts", *FONTS, "--texts", str(texts)]
    subprocess.run(command, check=True, env={**os.environ, **env})
    return out


@pytest.mark.skipif(not os.path.exists("/usr/bin/pyftsubset"), reason="needs Debian's fonttools")
def test_the_cut_is_the_same_on_every_run_and_keeps_the_fonts_time(tmp_path):
    from fontTools.ttLib import TTFont

    texts = tmp_path / "texts.cpp"
    texts.write_text('auto t = "Звук передаётся • DAW";', encoding="utf-8")
    first = cut(tmp_path, "first", texts)
    second = cut(tmp_path, "second", texts, SOURCE_DATE_EPOCH="86400", TZ="Asia/Tokyo")
    for font in FONTS:
        name = os.path.basename(font)
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
        cut_font = TTFont(str(first / name))
        assert cut_font["head"].modified == TTFont(font)["head"].modified
        held = set(cut_font.getBestCmap())
        assert held == {int(line[2:], 16) for line in (first / "glyphs.txt").read_text().split()}
    assert (first / "font_glyphs.h").read_text() == (second / "font_glyphs.h").read_text()
    assert "0x0451, 0x0451" in (first / "font_glyphs.h").read_text()
