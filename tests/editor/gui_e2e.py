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
import time

import websockets

WINE = "/usr/lib/wine/wine64"
PORT = 39741
RESULTS = []


def check(name, ok, detail=""):
    RESULTS.append(ok)
    print(("PASS " if ok else "FAIL ") + name + (f"  [{detail}]" if detail else ""), flush=True)
    return ok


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
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    ws = loop.run_until_complete(websockets.connect(f"ws://127.0.0.1:{PORT}/{seen}", open_timeout=5,
                                                    ping_interval=None))
    admitted = time.monotonic()
    check("the code from the screen admits a WebSocket client", ws.open)
    received = []

    async def drain():
        try:
            async for message in ws:
                received.append(message)
        except websockets.ConnectionClosed:
            pass

    reader = loop.create_task(drain())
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
    loop.run_until_complete(asyncio.sleep(0.4))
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
    try:
        loop.run_until_complete(asyncio.wait_for(reader, 3))
    except asyncio.TimeoutError:
        pass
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

    # The host lets an instance go while its editor is open.
    reply = h.ask("free 1")
    check("instance gone: removed answers kResultFalse", "removed=0x00000001" in reply, reply)
    check("the harness lives on", h.state(0)["window"] == 1)
    loop.close()


if __name__ == "__main__":
    sys.exit(main())
