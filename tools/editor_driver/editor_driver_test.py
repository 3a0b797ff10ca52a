"""The editor driver's readers of what X and tesseract print, on output captured from a real
run (the test host under Wine and Xvfb), and its command line's answers to bad usage."""
import pytest

import editor_driver as d

# `xwininfo -root -tree` with one test host, and a second one placed partly off the screen.
TREE = """
xwininfo: Window id: 0x50d (the root window) (has no name)

  Root window id: 0x50d (the root window) (has no name)
  Parent window id: 0x0 (none)
     8 children:
     0x80003b (has no name): ()  1x1+-1+-1  +-1+-1
        1 child:
        0x80003d (has no name): ()  360x240+0+0  +-1+-1
     0xa00001 "Vantri Zuzi test host": ("zuzi_test_host.exe" "zuzi_test_host.exe")  360x240+4+23  +4+23
     0xa00002 "Default IME": ("zuzi_test_host.exe" "zuzi_test_host.exe")  1x1+0+0  +0+0
     0x900001 (has no name): ()  1x1+-1+-1  +-1+-1
        1 child:
        0x900004 (has no name): ()  540x360+0+0  +-1+-1
     0xc00001 "Vantri Zuzi test host": ("zuzi_test_host.exe" "zuzi_test_host.exe")  360x240+-12+40  +-12+40
     0x400003 "Default IME": ("explorer.exe" "explorer.exe")  1x1+0+0  +0+0
     0x400001 (has no name): ()  1x1+0+0  +0+0
"""

# tesseract's TSV for the ready panel, read from a capture enlarged three times.
TSV = """level	page_num	block_num	par_num	line_num	word_num	left	top	width	height	conf	text
1	1	0	0	0	0	0	0	1077	717	-1	
4	1	1	1	3	0	130	298	816	63	-1	
5	1	1	1	3	1	130	298	203	54	96.027771	Готов
5	1	1	1	3	3	477	310	469	51	96.155945	подключению
5	1	1	1	5	1	389	542	203	41	96.619896	Получить
5	1	1	1	5	2	608	548	77	32	96.827568	код
"""


@pytest.mark.parametrize("size, windows", [
    ((360, 240), ["0x80003d"]),
    ((540, 360), ["0x900004"]),
    ((1, 1), ["0x80003b", "0x900001", "0x400001"]),
    ((361, 240), []),
])
def test_editor_windows_are_the_nameless_ones_of_the_size(size, windows):
    assert d.parse_editor_windows(TREE, *size) == windows


@pytest.mark.parametrize("title, hosts", [
    (d.HOST_TITLE, {"0xa00001": (4, 23, 360, 240), "0xc00001": (-12, 40, 360, 240)}),
    ("Default IME", {"0xa00002": (0, 0, 1, 1), "0x400003": (0, 0, 1, 1)}),
    ("Vantri Zuzi", {}),  # a title matches whole, not in part
])
def test_host_windows_by_title_with_their_screen_position(title, hosts):
    assert d.parse_host_windows(TREE, title) == hosts


@pytest.mark.parametrize("text, code", [
    ("8190 5773\n", "8190 5773"),
    ("2\n448000 2\n8190 5773\n6\n", "8190 5773"),  # the digits of the whole panel
    ("0123 4567", "0123 4567"),
    ("81905773", None),  # not in two groups
    ("18190 5773", None),
    ("8190 57731", None),
    ("8190  5773", None),
    ("48000 2", None),
    ("", None),
])
def test_the_code_is_two_groups_of_four_digits(text, code):
    assert d.parse_code(text) == code


def test_words_come_back_at_the_captures_scale_with_their_text():
    words = d.parse_words(TSV)
    assert [w["text"] for w in words] == ["Готов", "подключению", "Получить", "код"]
    button = words[2]
    assert (button["x"], button["y"], button["w"], button["h"]) == pytest.approx((389 / 3, 542 / 3, 203 / 3, 41 / 3))


@pytest.mark.parametrize("failures, ends", [(3, "tree"), (10, "raises")])
def test_a_tree_walk_that_meets_a_vanished_window_is_tried_again(monkeypatch, failures, ends):
    calls = []

    def run(key, *args):
        calls.append(key)
        if len(calls) <= failures:
            raise d.subprocess.CalledProcessError(1, [key], stderr="BadWindow (invalid Window parameter)")
        return TREE

    monkeypatch.setattr(d, "run", run)
    monkeypatch.setattr(d.time, "sleep", lambda s: None)
    if ends == "tree":
        assert d.window_tree() == TREE and len(calls) == failures + 1
    else:
        with pytest.raises(d.subprocess.CalledProcessError):
            d.window_tree()


@pytest.mark.parametrize("argv", [
    [], ["--shots", "/tmp"], ["bogus"], ["code"], ["code", "a", "b"], ["click-word", "Получить"],
    ["text", "a", "rus", "extra"], ["close-host", "extra"],
])
def test_bad_usage_is_refused_before_touching_the_screen(monkeypatch, capsys, argv):
    monkeypatch.delenv("DISPLAY", raising=False)
    assert d.main(argv) == 2
    assert "usage:" in capsys.readouterr().err
