#!/usr/bin/env python3
"""Sees and clicks the plug-in's editor as a user would, under X: finds the editor's windows,
captures the editor's own X window (import -window), reads words and the pairing code with
tesseract, and clicks with the X mouse (xdotool). Never talks to the plug-in any other way.

Shared by the GUI tests, the end-to-end test and the demo: Python imports it, everything else
runs its command line (see usage() below). The tools it runs come from scripts/tools.env.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import tools_env  # noqa: E402  (found through the line above)

EDITOR_SIZE = (360, 240)
HOST_TITLE = "Vantri Zuzi test host"
CODE = re.compile(r"(?<!\d)(\d{4}) (\d{4})(?!\d)")
# How long a wait goes on before it gives up: far beyond what a busy machine's Wine and OCR take,
# so that reaching it means what was awaited never came, not that the machine was slow.
GIVE_UP = 30


def run(key, *args):
    """Runs the tool under `key` of tools.env; its standard output."""
    return subprocess.run([tools_env.tool(key), *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def wait_for(predicate, timeout=GIVE_UP):
    """The first true value of predicate() within timeout seconds, else its last value."""
    return read_until(predicate, bool, timeout)


def read_until(produce, accept, timeout=GIVE_UP):
    """The first value of produce() that accept() takes within timeout seconds, else the last
    value produced: what was seen at the give-up, for the message of the test that judges it."""
    end = time.monotonic() + timeout
    while True:
        value = produce()
        if accept(value) or time.monotonic() >= end:
            return value
        time.sleep(0.02)


def until(predicate, what, timeout=GIVE_UP):
    """The first true value of predicate(); raises naming `what` when it never came."""
    value = wait_for(predicate, timeout)
    if not value:
        raise TimeoutError(f"{what}: not there after {timeout} s")
    return value


# --- windows ---------------------------------------------------------------------------------

def window_tree(attempts=10):
    """The whole window tree. A window destroyed while xwininfo walks the tree fails the walk
    (Wine makes and drops windows as it starts), so a failed walk is tried again."""
    for attempt in range(attempts):
        try:
            return run("ZUZI_XWININFO", "-root", "-tree")
        except subprocess.CalledProcessError:
            if attempt == attempts - 1:
                raise
            time.sleep(0.05)  # between tries, for the windows in flux to settle


def parse_editor_windows(tree, width, height):
    """The X windows in an `xwininfo -root -tree` listing that hold editors' drawing: nameless,
    off-screen under Xvfb, the editor's size."""
    return re.findall(r"(0x[0-9a-f]+) \(has no name\): \(\)\s+%dx%d\+" % (width, height), tree)


def parse_host_windows(tree, title=HOST_TITLE):
    """{window: (x, y, width, height)} of the top-level windows with this title; x and y are
    where the window's client area is on the screen (Wine gives it an X window exactly over it)."""
    found = re.findall(r'(0x[0-9a-f]+) "%s": \([^)]*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)'
                       % re.escape(title), tree)
    return {w: (int(x), int(y), int(width), int(height)) for w, width, height, x, y in found}


def editor_windows(width=EDITOR_SIZE[0], height=EDITOR_SIZE[1]):
    return parse_editor_windows(window_tree(), width, height)


def host_windows(title=HOST_TITLE):
    return parse_host_windows(window_tree(), title)


def focus(window):
    """Gives a top-level window the keyboard focus, as a window manager does when the user clicks
    it; Xvfb has no window manager, and Wine sends no mouse input to a window that never got it."""
    run("ZUZI_XDOTOOL", "windowfocus", "--sync", window)
    # --sync waits for the X server; Wine takes the focus from its own event queue after that,
    # and nothing outside it shows when it has: a settling pause, the one step with no sign to await.
    time.sleep(0.1)


def close_host(title=HOST_TITLE):
    """Closes the test host's windows as a user would (Alt+F4); quiet when there is none."""
    try:
        run("ZUZI_XDOTOOL", "search", "--name", title, "key", "alt+F4")
    except subprocess.CalledProcessError:
        pass


# --- pixels and words ------------------------------------------------------------------------

def shot(window, path):
    """Captures an X window into a PNG file; the file's path."""
    run("ZUZI_IMPORT", "-window", window, path)
    return path


def _ocr_input(path):
    """The capture enlarged and inverted: tesseract reads light-on-dark small text poorly."""
    big = os.path.join(tempfile.gettempdir(), "zuzi-ocr-%d.png" % os.getpid())
    run("ZUZI_CONVERT", path, "-resize", "300%", "-colorspace", "Gray", "-negate", big)
    return big


def _tesseract(path, lang, whitelist, *out):
    big = _ocr_input(path)
    args = [big, "-", "-l", lang, "--psm", "6"]
    if whitelist:
        args += ["-c", "tessedit_char_whitelist=" + whitelist]
    try:
        return run("ZUZI_TESSERACT", *args, *out)
    finally:
        os.remove(big)


def ocr(path, lang="rus", whitelist=None):
    """The text tesseract reads in a capture."""
    return _tesseract(path, lang, whitelist)


def parse_words(tsv, scale=3):
    """Words with their boxes (in the capture's pixels) from tesseract's TSV output."""
    words = []
    for line in tsv.splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) >= 12 and cols[11].strip():
            x, y, w, h = (int(v) / scale for v in cols[6:10])
            words.append({"x": x, "y": y, "w": w, "h": h, "text": cols[11].strip()})
    return words


def words(path, lang="rus", whitelist=None):
    return parse_words(_tesseract(path, lang, whitelist, "tsv"))


def parse_code(text):
    """The pairing code as shown, "1234 5678", in OCR text, or None."""
    m = CODE.search(text)
    return f"{m.group(1)} {m.group(2)}" if m else None


def code_on_screen(path):
    return parse_code(ocr(path, "eng", "0123456789 "))


def text_until(window, path, accept, lang="rus"):
    """What the window reads once accept() takes it, or what it read at the give-up."""
    return read_until(lambda: ocr(shot(window, path), lang), accept)


def code_when_drawn(window, path):
    """The code the window shows once it shows one; None if it never did."""
    return wait_for(lambda: code_on_screen(shot(window, path)))


def button_row(path):
    """The button's vertical centre in a capture, found as a user would: the blue run down the
    editor's left side; None when there is none."""
    height = int(run("ZUZI_IDENTIFY", "-format", "%h", path).split()[0])
    column = run("ZUZI_CONVERT", path, "-crop", "1x%d+80+0" % height, "txt:-")
    rows = []
    for m in re.finditer(r"^0,(\d+): \((\d+),(\d+),(\d+)", column, re.M):
        y, r, g, b = (int(v) for v in m.groups())
        if b > 80 and b > r + 40 and b > g + 20:  # not the accent-green status line
            rows.append(y)
    return (min(rows) + max(rows)) / 2 if rows else None


def button_when_drawn(window, path):
    """The button's row once the window has drawn it; None if it never did."""
    return wait_for(lambda: button_row(shot(window, path)))


# --- the mouse -------------------------------------------------------------------------------

def click(x, y, quick=False):
    run("ZUZI_XDOTOOL", "mousemove", int(x), int(y))
    time.sleep(0.05)  # part of the gesture: the pointer rests on the spot for a frame, as a hand's does
    if quick:  # press and release with no pause: both land between two frames
        run("ZUZI_XDOTOOL", "click", "1")
    else:
        # a press held across frames, as a user's is (the toolkit drops a press and release in one frame)
        run("ZUZI_XDOTOOL", "mousedown", "1", "sleep", "0.1", "mouseup", "1")


def mouse_away():
    """Moves the pointer off the editor, so no hover tint changes what is read."""
    run("ZUZI_XDOTOOL", "mousemove", "0", "0")


# --- the test host's editor, for the end-to-end test and the demo ----------------------------

class HostEditor:
    """The editor of the one test host on the display, captured into files under `shots`."""

    def __init__(self, shots):
        self.shots = shots
        os.makedirs(shots, exist_ok=True)
        self.top = self.drawn = None
        self.origin = (0, 0)

    def find(self):
        """True once the host's top-level window (where clicks land) and the editor's drawing
        window (where its pixels are) both exist."""
        tree = window_tree()
        tops = parse_host_windows(tree)
        drawn = parse_editor_windows(tree, *EDITOR_SIZE)
        if not tops or not drawn:
            return False
        self.top, (x, y, _, _) = next(iter(tops.items()))
        self.origin = (x, y)
        self.drawn = drawn[0]
        return True

    def shot(self, name):
        return shot(self.drawn, os.path.join(self.shots, name))

    def text(self, name, lang="rus"):
        return " ".join(ocr(self.shot(name), lang).split())

    def code(self, name):
        return code_on_screen(self.shot(name))

    def click_word(self, word, name, timeout=GIVE_UP):
        """Clicks the centre of the first word containing `word` (press, 0.1 s, release)."""
        hit = wait_for(lambda: next((w for w in words(self.shot(name)) if word in w["text"]), None), timeout)
        if not hit:
            return False
        click(self.origin[0] + hit["x"] + hit["w"] / 2, self.origin[1] + hit["y"] + hit["h"] / 2)
        mouse_away()
        return True

    def new_code(self, name):
        """Presses "Получить код" and reads the new code off the screen; None if either fails."""
        if not self.click_word("Получить", name + "-before.png"):
            return None
        return wait_for(lambda: self.code(name + ".png"))


# --- the command line ------------------------------------------------------------------------

NOT_THERE = 3  # the exit status for "no such window, word or code"; 0 is success, others are faults


def usage():
    return """usage: editor_driver.py [--shots DIR] COMMAND [ARGS]
  wait-editor SECONDS   waits for the test host's editor; prints its top-level and drawing windows
  text NAME [LANG]      captures the editor into DIR/NAME (.png added if missing) and prints the
                        words read (LANG: rus)
  code NAME             captures the editor into DIR/NAME and prints the code shown, "1234 5678"
  click-word WORD NAME  clicks the first word containing WORD (waits up to %d s)
  new-code NAME         presses "Получить код" and prints the new code
  close-host            closes the test host's window
Exits 3 when the window, word or code is not there. DIR defaults to the temporary folder.""" % GIVE_UP


def with_png(name):
    """The capture's file name: the shot is a PNG whatever NAME says."""
    return name if name.endswith(".png") else name + ".png"


# command: (the numbers of arguments it takes, what it does with a found editor and them)
COMMANDS = {
    "text": ((1, 2), lambda editor, name, *lang: editor.text(with_png(name), *lang)),
    "code": ((1,), lambda editor, name: editor.code(name)),
    "click-word": ((2,), lambda editor, word, name: "clicked" if editor.click_word(word, name) else None),
    "new-code": ((1,), lambda editor, name: editor.new_code(name)),
}


def main(argv):
    shots = tempfile.gettempdir()
    if argv[:1] == ["--shots"] and len(argv) >= 2:
        shots, argv = argv[1], argv[2:]
    command, args = (argv[0], argv[1:]) if argv else (None, [])
    if command == "close-host" and not args:
        close_host()
        return 0
    editor = HostEditor(shots)
    if command == "wait-editor" and len(args) == 1:
        if not wait_for(editor.find, float(args[0])):
            return NOT_THERE
        print(editor.top, editor.drawn)
        return 0
    if command not in COMMANDS or len(args) not in COMMANDS[command][0]:
        print(usage(), file=sys.stderr)
        return 2
    if not editor.find():
        print("editor_driver: no test host editor on", os.environ.get("DISPLAY"), file=sys.stderr)
        return NOT_THERE
    result = COMMANDS[command][1](editor, *args)
    if result is None:
        return NOT_THERE
    print(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
