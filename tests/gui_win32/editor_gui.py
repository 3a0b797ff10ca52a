"""What the GUI tests drive besides the screen: the editor harness (a stand-in DAW, over its
stdin) and the project's test host, both under Wine."""
import re
import socket
import subprocess

import editor_driver
import tools_env

PORT = 39741


def port_open():
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", PORT)) == 0


def rect(reply, key):
    """The rectangle `key=x,y,w,h` in a harness reply, as floats, or None."""
    m = re.search(key + r"=(-?[\d.]+),(-?[\d.]+),([\d.]+),([\d.]+)", reply)
    return tuple(float(v) for v in m.groups()) if m else None


class Harness:
    def __init__(self, exe):
        self.proc = subprocess.Popen([tools_env.tool("ZUZI_WINE"), exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        first = self.read()
        if first != "ready":
            self.proc.kill()
            raise RuntimeError(f"harness said {first!r} instead of ready")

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

    def button_centre(self, k, scale=1):
        """Where instance k's button is on the screen."""
        reply = self.ask(f"button {k} {scale}")
        bx, by, bw, bh = rect(reply, "button")
        cx, cy, _, _ = rect(reply, "child")
        return cx + bx + bw / 2, cy + by + bh / 2

    def quit(self):
        try:
            self.ask("quit")
        except (RuntimeError, BrokenPipeError):
            pass
        self.proc.wait(timeout=20)


class TestHost:
    """The project's test host playing audio in real time with the editor open in its window."""
    __test__ = False  # not a pytest test class

    def __init__(self, exe, bundle):
        before = set(editor_driver.editor_windows())
        self.proc = subprocess.Popen([tools_env.tool("ZUZI_WINE"), exe, "--play", bundle, "--editor", "--rate", "48000",
                                      "--block", "480"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        self.lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                self.proc.wait(timeout=20)
                raise RuntimeError("test host ended: " + " | ".join(self.lines))
            self.lines.append(line.strip())
            if line.startswith("editor: attached answered"):
                break
        self.attached = self.lines[-1].endswith(" 0")
        found = editor_driver.wait_for(lambda: [w for w in editor_driver.editor_windows() if w not in before])
        self.window = found[0] if found else None
        self.tops = {w: (x, y) for w, (x, y, width, height) in editor_driver.host_windows().items()
                     if (width, height) == editor_driver.EDITOR_SIZE}

    def own_top(self, others):
        """This host's top-level X window: the one no earlier host had."""
        mine = [t for t in self.tops if t not in others]
        return mine[0] if len(mine) == 1 else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
