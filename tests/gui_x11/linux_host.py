"""The project's Linux test host playing audio in real time with the editor embedded in its own
top-level X window ("X11EmbedWindowID"), its run loop served by the host's poll() loop."""
import os
import signal
import socket
import subprocess

import editor_driver

PORT = 39741


def port_open():
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", PORT)) == 0


class LinuxHost:
    __test__ = False  # not a pytest test class

    def __init__(self, exe, bundle, scale=None, size=editor_driver.EDITOR_SIZE):
        env = dict(os.environ)
        if scale:
            env["ZUZI_TEST_HOST_SCALE"] = str(scale)
        self.size = size
        before = set(editor_driver.editor_windows(*size))
        tops_before = set(editor_driver.host_windows())
        self.proc = subprocess.Popen([exe, "--play", bundle, "--editor", "--rate", "48000", "--block", "480"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1, env=env)
        self.lines = []
        self.attached = self._until_attached()
        if scale:
            self._read_line()  # the scale factor's answer
        self.window = self._new_window(before)
        tops = editor_driver.host_windows()
        mine = [t for t in tops if t not in tops_before]
        self.top = mine[0] if len(mine) == 1 else None
        self.origin = tops[self.top][:2] if self.top else None

    def _read_line(self):
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(timeout=20)
            raise RuntimeError("test host ended: " + " | ".join(self.lines))
        self.lines.append(line.strip())
        return self.lines[-1]

    def _until_attached(self):
        while not self._read_line().startswith("editor: attached answered"):
            pass
        return self.lines[-1].endswith(" 0")

    def _new_window(self, before):
        found = editor_driver.wait_for(lambda: [w for w in editor_driver.editor_windows(*self.size)
                                                if w not in before])
        return found[0] if found else None

    def reopen(self):
        """Closes the editor and opens a new one, as a user closing and reopening its window."""
        start = len(self.lines)
        self.proc.send_signal(signal.SIGUSR1)
        self.attached = self._until_attached()
        self.window = self._new_window(set())  # X may hand the new window the old one's id
        return " | ".join(self.lines[start:])

    def stop(self):
        """Ends the run as its stdin closing does; everything it printed."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.lines += [l.strip() for l in self.proc.stdout.read().splitlines()]
            self.proc.wait(timeout=20)
        return self.lines
