#!/usr/bin/python3
"""The editor end to end under Wine and Xvfb, as a user would meet it.

Drives tests/editor's harness (a stand-in DAW) over its stdin, clicks with the real X mouse
(xdotool), reads the editor from its own X window (import -window, then tesseract), pairs a
Linux-side WebSocket client with the code read off the screen, and checks what the panel shows
at each step. Needs DISPLAY, WINEPREFIX and a private network namespace (port 39741).
Usage: gui_e2e.py HARNESS_EXE SHOT_DIR
"""
import asyncio
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

import websockets

WINE = "/usr/lib/wine/wine64"
PORT = 39741
RESULTS = []


def check(name, ok, detail=""):
    RESULTS.append(ok)
    print(("PASS " if ok else "FAIL ") + name + (f"  [{detail}]" if detail else ""), flush=True)
    return ok


class Page:
    """A Linux-side WebSocket client that reads the stream all the time on a thread of its own,
    as a page does, so that the plug-in never sees a stalled reader."""

    def __init__(self, code):
        self.received = []
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        async def connect():
            return await websockets.connect(f"ws://127.0.0.1:{PORT}/{code}", open_timeout=5, ping_interval=None)

        self.ws = asyncio.run_coroutine_threadsafe(connect(), self.loop).result(10)
        self.reader = asyncio.run_coroutine_threadsafe(self._drain(), self.loop)

    async def _drain(self):
        try:
            async for message in self.ws:
                self.received.append(message)
        except websockets.ConnectionClosed:
            pass

    def wait_closed(self, timeout):
        try:
            self.reader.result(timeout)
        except Exception:  # still open after the timeout
            pass
        return self.ws.closed

    def end(self):
        if not self.ws.closed:
            asyncio.run_coroutine_threadsafe(self.ws.close(), self.loop).result(5)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)


class Harness:
    def __init__(self, exe):
        self.proc = subprocess.Popen([WINE, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        assert self.read() == "ready"

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("harness ended")
        return line.strip()

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.read()

    def state(self, k):
        fields = dict(kv.split("=") for kv in self.ask(f"state {k}").split()[2:])
        return {key: int(v) for key, v in fields.items()}

    def quit(self):
        try:
            self.ask("quit")
        except (RuntimeError, BrokenPipeError):
            pass
        self.proc.wait(timeout=20)


def rect(reply, key):
    m = re.search(key + r"=(-?[\d.]+),(-?[\d.]+),([\d.]+),([\d.]+)", reply)
    return tuple(float(v) for v in m.groups()) if m else None


def editor_windows(width, height):
    """The X windows that hold editors' drawing: nameless, off-screen, the editor's size."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return re.findall(r"(0x[0-9a-f]+) \(has no name\): \(\)\s+%dx%d\+" % (width, height), tree)


def shot(window, path):
    subprocess.run(["import", "-window", window, path], check=True, capture_output=True)
    return path


def ocr(path, lang, whitelist=None):
    big = os.path.join(tempfile.gettempdir(), "zuzi-ocr-%d.png" % os.getpid())
    subprocess.run(["convert", path, "-resize", "300%", "-colorspace", "Gray", "-negate", big],
                   check=True, capture_output=True)
    args = ["tesseract", big, "-", "-l", lang, "--psm", "6"]
    if whitelist:
        args += ["-c", "tessedit_char_whitelist=" + whitelist]
    return subprocess.run(args, capture_output=True, text=True).stdout


def code_on_screen(path):
    m = re.search(r"(?<!\d)(\d{4}) (\d{4})(?!\d)", ocr(path, "eng", "0123456789 "))
    return (m.group(1) + m.group(2)) if m else None


def click(x, y, quick=False):
    subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y))], check=True)
    time.sleep(0.05)
    if quick:  # press and release with no pause: both land between two frames
        subprocess.run(["xdotool", "click", "1"], check=True)
    else:
        subprocess.run(["xdotool", "mousedown", "1", "sleep", "0.1", "mouseup", "1"], check=True)


def port_open():
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", PORT)) == 0


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    return predicate()


def button_centre(h, k):
    reply = h.ask(f"button {k} 1")
    bx, by, bw, bh = rect(reply, "button")
    cx, cy, _, _ = rect(reply, "child")
    return cx + bx + bw / 2, cy + by + bh / 2


def main():
    exe, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="zuzi-gui-")
    h = Harness(exe)
    try:
        run(h, shots, tmp)
    finally:
        h.quit()
    if len(sys.argv) >= 5:
        run_through_test_host(sys.argv[3], sys.argv[4], shots, tmp)
    passed = sum(RESULTS)
    print(f"{passed} passed, {len(RESULTS) - passed} failed")
    return 0 if passed == len(RESULTS) else 1


def run(h, shots, tmp):
    h.ask("new")
    h.ask("rate 0 48000")
    reply = h.ask("open 0")
    check("open: getSize 360x240 and attached", "getSize=0x00000000 360x240 attached=0x00000000" in reply, reply)
    check("open: child window at the physical size", rect(reply, "child")[2:] == (360, 240), reply)
    reply = h.ask("open 0")
    check("attached again without removed: kResultFalse", "attached=0x00000001" in reply, reply)
    reply = h.ask("second 0")
    check("a second view of the same instance: kResultFalse", "attached=0x00000001" in reply, reply)
    reply = h.ask("constrain 0 900 700")
    check("checkSizeConstraint rewrites a larger rectangle to the window's size",
          "result=0x00000000 rect=5,7,365,247" in reply, reply)
    windows = wait_for(lambda: editor_windows(360, 240), 5)
    check("the editor's X window exists", len(windows) == 1, str(windows))
    win0 = windows[0]
    time.sleep(0.5)
    ready = shot(win0, os.path.join(shots, "editor.png"))
    text = ocr(ready, "rus+eng")
    check("first frame shows the ready state", "Готов" in text and "48000" in text, text.replace("\n", " | "))

    # A real click on "Получить код".
    x, y = button_centre(h, 0)
    click(x, y)
    st = wait_for(lambda: (lambda s: s if s["code"] else None)(h.state(0)), 2)
    check("the click stored an eight-digit code", st and 10000000 <= st["code"] <= 99999999, str(st))
    check("port 39741 accepts connections", wait_for(port_open, 2))
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)  # no hover tint on the button
    time.sleep(0.3)
    coded = shot(win0, os.path.join(shots, "editor-code.png"))
    seen = code_on_screen(coded)
    check("the code on screen is the stored one, in two groups of four", seen == str(st["code"]),
          f"screen {seen} stored {st['code']}")
    text = ocr(coded, "rus")
    check("the button now reads Остановить", "Остановить" in text, text.replace("\n", " | "))

    # Pair a Linux-side client with the code read off the screen; the panel follows with no input.
    page = Page(seen)
    admitted = time.monotonic()
    ws, received = page.ws, page.received
    check("the code from the screen admits a WebSocket client", ws.open)
    frames = []
    while time.monotonic() - admitted < 0.6:
        frames.append((time.monotonic() - admitted, shot(win0, os.path.join(tmp, f"air{len(frames)}.png"))))
    on_air = [t for t, path in frames if "эфире" in ocr(path, "rus")]
    check("the status reads В эфире without input", bool(on_air),
          f"first seen {on_air[0] * 1000:.0f} ms after admission" if on_air else "never")
    if on_air:
        gap = frames[1][0] - frames[0][0] if len(frames) > 1 else 0
        check("… within about 120 ms (plus one capture)", on_air[0] <= 0.120 + gap + 0.05,
              f"{on_air[0] * 1000:.0f} ms, captures {gap * 1000:.0f} ms apart")
    os.replace(frames[-1][1], os.path.join(shots, "editor-on-air.png"))
    time.sleep(0.4)
    packet = received[0] if received else b""
    check("the stream's packets carry the sample rate", isinstance(packet, bytes) and len(packet) >= 4
          and int.from_bytes(packet[:4], "little") == 48000, f"{len(received)} packets")

    # A second instance beside it: its own state, its own window.
    h.ask("new")
    reply = h.ask("open 1")
    check("second instance opens its own editor", "attached=0x00000000" in reply, reply)
    x1, y1 = button_centre(h, 1)
    click(x1, y1)
    st1 = wait_for(lambda: (lambda s: s if s["busy"] else None)(h.state(1)), 2)
    st0 = h.state(0)
    check("second instance: its own code, port busy", st1 and st1["code"] != st0["code"] and st1["code"] != 0,
          f"{st0} / {st1}")
    check("first instance still on air", st0["connected"] == 1 and st0["code"] == st["code"], str(st0))
    time.sleep(0.3)
    texts = {w: ocr(shot(w, os.path.join(tmp, f"two-{w}.png")), "rus") for w in editor_windows(360, 240)}
    check("two editors: one on air, one with a busy port",
          sorted(("эфире" in t, "занят" in t) for t in texts.values()) == [(False, True), (True, False)],
          " || ".join(t.replace("\n", " ") for t in texts.values()))

    # Close and reopen the first editor while it streams.
    reply = h.ask("close 0")
    check("close: removed", "removed=0x00000000" in reply and "child=none" in reply, reply)
    check("closing the window leaves the stream", h.state(0)["connected"] == 1 and ws.open)
    reply = h.ask("open 0")
    check("reopen: attached", "attached=0x00000000" in reply, reply)
    win0 = wait_for(lambda: [w for w in editor_windows(360, 240) if w not in texts], 3)
    win0 = win0[0] if win0 else None
    time.sleep(0.05)
    check("reopened editor shows the current state at once",
          win0 is not None and "эфире" in ocr(shot(win0, os.path.join(tmp, "reopen.png")), "rus"))

    # Stop the second instance's pairing with a quick tap, then the first's.
    x1, y1 = button_centre(h, 1)
    click(x1, y1, quick=True)
    check("a quick tap (press and release in one frame) clicks", wait_for(lambda: h.state(1)["code"] == 0, 2),
          str(h.state(1)))
    x, y = button_centre(h, 0)
    click(x, y, quick=True)
    check("Остановить stores 0", wait_for(lambda: h.state(0)["code"] == 0, 2), str(h.state(0)))
    page.wait_closed(3)
    check("the stream is closed with a close frame", ws.closed and ws.close_code not in (None, 1006),
          f"close code {ws.close_code}")
    check("one cycle later the port is closed", wait_for(lambda: not port_open(), 1))
    time.sleep(0.3)
    check("the panel is back to ready", "Готов" in ocr(shot(win0, os.path.join(tmp, "stopped.png")), "rus"))

    # Content scale through the view.
    reply = h.ask("scale 0 1.5")
    check("scale 1.5: accepted, getSize 540x360, window resized",
          "result=0x00000000 size=540x360" in reply and rect(reply, "child")[2:] == (540, 360), reply)
    big = wait_for(lambda: editor_windows(540, 360), 3)
    if check("the scaled editor's X window exists", len(big) == 1, str(big)):
        time.sleep(0.4)
        text = ocr(shot(big[0], os.path.join(shots, "editor-150.png")), "rus+eng")
        check("the scaled editor draws its texts", "Готов" in text, text.replace("\n", " | "))

    # The host's own GL and toolkit contexts stay current across the editor's frames and view calls.
    reply = h.ask("glcheck 0")
    check("the host's current GL and toolkit contexts are given back", "made=1 gl=1 ui=1" in reply, reply)

    # Keys the host passes on reach the button: the first arrow shows the focus, the next moves
    # it onto the button, space presses it.
    replies = [h.ask("key 0 14"), h.ask("key 0 14"), h.ask("key 0 7")]
    check("keys are passed on with the answer kResultFalse",
          all("down=0x00000001 up=0x00000001" in r for r in replies), " | ".join(replies))
    check("space on the focused button draws a code", 10000000 <= h.state(0)["code"] <= 99999999, str(h.state(0)))
    h.ask("key 0 9")
    h.ask("key 0 7")
    check("and again stops it", h.state(0)["code"] == 0, str(h.state(0)))

    # The host lets an instance go while its editor is open.
    reply = h.ask("free 1")
    check("instance gone: removed answers kResultFalse", "removed=0x00000001" in reply, reply)
    check("the harness lives on", h.state(0)["window"] == 1)
    page.end()

    # The host lets an instance go while a page streams and its editor is open.
    reply = h.ask("button 0 1.5")
    bx, by, bw, bh = rect(reply, "button")
    cx, cy, _, _ = rect(reply, "child")
    click(cx + bx + bw / 2, cy + by + bh / 2)
    code = wait_for(lambda: h.state(0)["code"], 2)
    page = Page(code) if code and wait_for(port_open, 2) else None
    if check("a page streams from the first instance again", page is not None and page.ws.open, str(code)):
        reply = h.ask("free 0")
        check("instance gone with its editor open: removed answers kResultFalse", "removed=0x00000001" in reply, reply)
        check("the stream ends with the instance", page.wait_closed(3), f"close code {page.ws.close_code}")
        check("and the port closes", wait_for(lambda: not port_open(), 1))
        check("the host goes on", h.ask("new").startswith("instance"))
        page.end()


class TestHost:
    """The project's test host playing audio in real time with the editor open in its window."""

    def __init__(self, exe, bundle):
        before = set(editor_windows(360, 240))
        self.proc = subprocess.Popen([WINE, exe, "--play", bundle, "--editor", "--rate", "48000", "--block", "480"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("test host ended: " + " | ".join(self.lines))
            self.lines.append(line.strip())
            if line.startswith("editor: attached answered"):
                break
        self.attached = self.lines[-1].endswith(" 0")
        found = wait_for(lambda: [w for w in editor_windows(360, 240) if w not in before], 5)
        self.window = found[0] if found else None
        # Its top-level window: Wine gives it an X window exactly over the client area.
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        tops = re.findall(r'(0x[0-9a-f]+) "Vantri Zuzi test host": \(.*?\)\s+360x240\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)',
                          tree)
        self.tops = {top: (int(x), int(y)) for top, x, y in tops}
        self.origins = list(self.tops.values())

    def own_top(self, others):
        """This host's top-level X window: the one no earlier host had."""
        mine = [t for t in self.tops if t not in others]
        return mine[0] if len(mine) == 1 else None

    @staticmethod
    def focus(top):
        """Gives the host's window the keyboard focus, as a window manager does when the user
        clicks it; Xvfb has no window manager, and Wine sends no mouse input to a window that
        never got the focus."""
        subprocess.run(["xdotool", "windowfocus", "--sync", top], check=True)
        time.sleep(0.1)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


def button_row(path):
    """The button's vertical extent, found as a user would: the blue run down the editor's left side."""
    _, height = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                                text=True).stdout.split())
    column = subprocess.run(["convert", path, "-crop", "1x%d+80+0" % height, "txt:-"], capture_output=True,
                            text=True).stdout
    rows = []
    for m in re.finditer(r"^0,(\d+): \((\d+),(\d+),(\d+)", column, re.M):
        y, r, g, b = (int(v) for v in m.groups())
        if b > 80 and b > r + 40 and b > g + 20:  # not the accent-green status line
            rows.append(y)
    return (min(rows) + max(rows)) / 2 if rows else None


def run_through_test_host(host_exe, bundle, shots, tmp):
    first = TestHost(host_exe, bundle)
    check("test host: the editor attaches in its window", first.attached and first.window is not None,
          " | ".join(first.lines))
    top = first.own_top({})
    check("test host: its top-level window found", top is not None, str(first.tops))
    origin = first.tops[top]
    time.sleep(0.4)
    path = shot(first.window, os.path.join(shots, "host-editor.png"))
    text = ocr(path, "rus+eng")
    check("test host: the editor draws, 48000 Hz and ready", "Готов" in text and "48000" in text,
          text.replace("\n", " | "))
    y = button_row(path)
    check("test host: the button is on screen", y is not None)
    first.focus(top)
    click(origin[0] + 180, origin[1] + y)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    check("test host: the port opens after the click", wait_for(port_open, 2))
    time.sleep(0.3)
    seen = code_on_screen(shot(first.window, os.path.join(tmp, "host-code.png")))
    check("test host: a code in two groups of four on screen", seen is not None and len(seen) == 8, str(seen))

    page = Page(seen)
    admitted = time.monotonic()
    ws, received = page.ws, page.received
    frames = []
    while time.monotonic() - admitted < 0.5:
        frames.append((time.monotonic() - admitted, shot(first.window, os.path.join(tmp, f"hair{len(frames)}.png"))))
    on_air = [t for t, p in frames if "эфире" in ocr(p, "rus")]
    check("test host: the status reads В эфире without input", bool(on_air),
          f"first seen {on_air[0] * 1000:.0f} ms after admission" if on_air else "never")
    time.sleep(0.5)
    audio = [m for m in received if isinstance(m, bytes) and len(m) > 4]
    check("test host: the page receives the host's audio", bool(audio) and all((len(m) - 4) % 8 == 0 for m in audio),
          f"{len(received)} messages, {sum(len(m) - 4 for m in audio) // 8} frames")

    second = TestHost(host_exe, bundle)
    check("test host: a second instance opens its editor", second.attached and second.window is not None)
    top2 = second.own_top(first.tops)
    time.sleep(0.4)
    path = shot(second.window, os.path.join(tmp, "host-second.png"))
    y2 = button_row(path)
    if check("test host: the second instance's own window and button", top2 is not None and y2 is not None,
             str(second.tops)):
        origins = [second.tops[top2]]
        second.focus(top2)
        click(origins[0][0] + 180, origins[0][1] + y2)
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        time.sleep(0.4)
        busy = ocr(shot(second.window, os.path.join(tmp, "host-busy.png")), "rus")
        still = ocr(shot(first.window, os.path.join(tmp, "host-still.png")), "rus")
        check("test host: the second shows Порт занят while the first stays on air",
              "занят" in busy and "эфире" in still, busy.replace("\n", " ") + " || " + still.replace("\n", " "))
        click(origins[0][0] + 180, origins[0][1] + y2, quick=True)
    second.stop()
    time.sleep(0.3)

    first.focus(top)
    click(origin[0] + 180, origin[1] + y, quick=True)  # "Остановить"
    page.wait_closed(3)
    check("test host: Остановить closes the stream", ws.closed and ws.close_code not in (None, 1006),
          f"close code {ws.close_code}; screen: " +
          ocr(shot(first.window, os.path.join(tmp, "host-stop.png")), "rus").replace("\n", " "))
    check("test host: and then the port", wait_for(lambda: not port_open(), 1))
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    time.sleep(0.3)
    check("test host: the panel is back to ready",
          "Готов" in ocr(shot(first.window, os.path.join(tmp, "host-ready.png")), "rus"))
    first.stop()
    page.end()


if __name__ == "__main__":
    sys.exit(main())
