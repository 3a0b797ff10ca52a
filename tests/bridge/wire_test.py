"""Wire tests of the bridge: independent clients (Python's websockets and raw sockets) against the
real bridge thread in bridge_harness, which runs natively or under Wine (ZUZI_RUNNER).
Binds the product's fixed port 39741; ctest serialises these tests with RESOURCE_LOCK."""
import asyncio
import base64
import os
import random
import socket
import struct
import subprocess
import time

import pytest
import websockets

PORT = 39741
HOST = "127.0.0.1:39741"
FORBIDDEN = b"HTTP/1.1 403 Forbidden\r\n\r\n"
EMPTY_CLOSE = (0x8, b"")


class Harness:
    """The stand-in plug-in; mirrors its frame counter so tests know which values to expect."""

    def __init__(self):
        cmd = [os.environ["ZUZI_HARNESS"]]
        runner = os.environ.get("ZUZI_RUNNER", "")
        if runner:
            cmd.insert(0, runner)
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        assert self.proc.stdout.readline().strip() == "ready"
        self.counter = 0
        self.next_code = random.randint(10000000, 90000000)

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def flags(self):
        return dict(kv.split("=") for kv in self.cmd("flags").split())

    def wait(self, field, value, ms=2000):
        return self.cmd(f"wait {field} {value} {ms}") == "ok"

    def push(self, n):
        reply = self.cmd(f"push {n}")
        assert reply == f"pushed {n}", reply
        first = self.counter
        self.counter += n
        return first

    def new_code(self):
        self.next_code += 1
        assert self.cmd(f"code {self.next_code}") == "ok"
        return self.next_code

    def stop(self):
        reply = self.cmd("shutdown")
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        return reply


def counted_frame(c):
    return (float(c), -float(c) - 0.5)


def frames_of(payload):
    count = (len(payload) - 4) // 8
    return [struct.unpack_from("<ff", payload, 4 + 8 * k) for k in range(count)]


def connect_tcp(timeout=15.0, rcvbuf=None):
    """Connects once the bridge listens (it binds within a cycle of a code being set)."""
    deadline = time.monotonic() + 2
    while True:
        sock = socket.socket()
        if rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        sock.settimeout(timeout)
        try:
            sock.connect(("127.0.0.1", PORT))
            return sock
        except ConnectionRefusedError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.005)


def upgrade_request(target, host=HOST, extra=""):
    key = base64.b64encode(os.urandom(16)).decode()
    host_line = f"Host: {host}\r\n" if host is not None else ""
    return (f"GET {target} HTTP/1.1\r\n{host_line}Connection: Upgrade\r\nUpgrade: websocket\r\n"
            f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n{extra}\r\n").encode()


def read_to_close(sock):
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except (ConnectionResetError, socket.timeout):
            return data
        if not chunk:
            return data
        data += chunk


class RawWs:
    """A hand-made WebSocket client, to see frame order on the wire and to send bad frames."""

    def __init__(self, target, host=HOST):
        self.sock = connect_tcp()
        self.sock.sendall(upgrade_request(target, host))
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buf += chunk
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        self.status = head.split(b"\r\n")[0]

    def _take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def frame(self):
        b0, b1 = self._take(2)
        assert b1 & 0x80 == 0, "server frames are unmasked"
        assert b0 & 0x80, "server frames are whole"
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._take(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._take(8))[0]
        return b0 & 0x0F, self._take(n)

    def next_audio(self, skip_keepalives=True):
        while True:
            op, payload = self.frame()
            assert op == 2, (op, payload)
            if len(payload) > 4 or not skip_keepalives:
                return payload

    def until_close(self):
        while True:
            op, payload = self.frame()
            if op == 8:
                return op, payload

    def send(self, b0, payload=b"", mask=True, length=None):
        key = os.urandom(4)
        n = len(payload) if length is None else length
        head = bytes([b0])
        m = 0x80 if mask else 0
        if n < 126:
            head += bytes([m | n])
        elif n < 65536:
            head += bytes([m | 126]) + struct.pack(">H", n)
        else:
            head += bytes([m | 127]) + struct.pack(">Q", n)
        body = bytes(b ^ key[i % 4] for i, b in enumerate(payload)) if mask else payload
        self.sock.sendall(head + (key if mask else b"") + body)

    def close(self):
        self.sock.close()


@pytest.fixture(scope="module")
def harness():
    h = Harness()
    assert h.cmd("rate 48000") == "ok"
    yield h
    assert h.stop() == "stopped"


@pytest.fixture
def h(harness):
    """Each test starts with no code and no session, and must leave it so."""
    harness.cmd("code 0")
    assert harness.wait("connected", 0)
    yield harness
    harness.cmd("code 0")


def start_session(h):
    code = h.new_code()
    ws = RawWs(f"/{code}")
    # A cycle that read the previous code before this one was set refuses with 403 and changes
    # nothing; the next cycle reads the new code.
    give_up = time.monotonic() + 15
    while ws.status == b"HTTP/1.1 403 Forbidden" and time.monotonic() < give_up:
        ws.close()
        ws = RawWs(f"/{code}")
    assert ws.status == b"HTTP/1.1 101 Switching Protocols"
    assert h.wait("connected", 1)
    return code, ws


def test_admitted_with_and_without_query_by_an_independent_client(h):
    for suffix in ["", "?session=abc&x=1"]:
        code = h.new_code()

        async def session():
            for _ in range(200):  # the bridge binds within a cycle of the code being set
                try:
                    ws = await websockets.connect(f"ws://127.0.0.1:{PORT}/{code}{suffix}", open_timeout=3)
                    break
                except ConnectionRefusedError:
                    await asyncio.sleep(0.005)
            try:
                assert h.wait("connected", 1)
                first = h.push(3)
                got = []
                while len(got) < 3:
                    payload = await asyncio.wait_for(ws.recv(), 2)
                    assert isinstance(payload, bytes)
                    assert struct.unpack_from("<I", payload)[0] == 48000
                    got += frames_of(payload)
                assert got == [counted_frame(first + k) for k in range(3)]
            finally:
                await ws.close()
            return ws.close_code

        assert asyncio.run(session()) == 1000  # the page's close was answered in kind
        assert h.wait("code", 0) and h.flags()["connected"] == "0"


def assert_answers_leave_state_alone(h, code, cases):
    """Each (bytes sent, answer expected) on a fresh connection; then the right page still gets in."""
    for sent, answer in cases:
        sock = connect_tcp()
        try:
            sock.sendall(sent)
            assert read_to_close(sock) == answer, sent[:60]
        finally:
            sock.close()
        assert h.flags() == {"code": str(code), "connected": "0", "port_busy": "0"}
    ws = RawWs(f"/{code}")
    assert ws.status == b"HTTP/1.1 101 Switching Protocols"
    ws.close()


def test_refused_paths_and_hosts_get_the_exact_403_and_change_nothing(h):
    code = h.new_code()
    refused = [
        (f"/{code}/", HOST), (f"/0{code}", HOST), (f"/{code}"[:-1] + "%3" + f"{code}"[-1], HOST), ("/", HOST),
        (f"/{code + 1}", HOST), (f"/{code}", "localhost:39741"), (f"/{code}", "127.0.0.1"),
        (f"/{code}", "[::1]:39741"), (f"/{code}", None), (f"/{code}", socket.gethostname() + ":39741"),
    ]
    assert_answers_leave_state_alone(h, code, [(upgrade_request(t, host), FORBIDDEN) for t, host in refused])


def test_requests_that_are_no_valid_upgrade_get_no_bytes_at_all(h):
    code = h.new_code()
    silent = [
        f"GET /{code} HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode(),  # a plain GET
        b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + os.urandom(64),  # garbage (a TLS hello)
        f"GET /{code} HTTP/1.1\r\nHost: 127".encode(),  # a partial head, then silence
        b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\n\r\n",  # an oversized head
        b"",  # nothing at all
        upgrade_request(f"/{code}") + b"\x81\x80abcd",  # bytes after the head, before the answer
        upgrade_request(f"/{code}").replace(b"Version: 13", b"Version: 8"),
    ]
    assert_answers_leave_state_alone(h, code, [(sent, b"") for sent in silent])


def test_keepalives_about_every_300ms_carry_the_current_rate(h):
    code, ws = start_session(h)
    h.cmd("rate 44100")
    times, rates = [], []
    for _ in range(4):
        payload = ws.next_audio(skip_keepalives=False)
        times.append(time.monotonic())
        assert len(payload) == 4
        rates.append(struct.unpack("<I", payload)[0])
    h.cmd("rate 96000")
    assert struct.unpack("<I", ws.next_audio(skip_keepalives=False))[0] in (44100, 96000)
    assert struct.unpack("<I", ws.next_audio(skip_keepalives=False))[0] == 96000
    gaps = [b - a for a, b in zip(times, times[1:])]
    assert all(0.25 < g < 0.45 for g in gaps), gaps
    assert rates[1:] == [44100] * 3
    h.cmd("rate 48000")
    ws.close()


def test_queued_frames_go_in_packets_of_2048_2048_and_904_then_one_frame_is_12_bytes(h):
    code, ws = start_session(h)
    first = h.push(5000)
    sizes, frames = [], []
    for _ in range(3):
        payload = ws.next_audio()
        sizes.append((len(payload) - 4) // 8)
        frames += frames_of(payload)
    assert sizes == [2048, 2048, 904]
    assert frames == [counted_frame(first + k) for k in range(5000)]
    one = h.push(1)
    payload = ws.next_audio()
    assert len(payload) == 12
    assert frames_of(payload) == [counted_frame(one)]
    ws.close()


def test_sample_bits_arrive_unaltered(h):
    code, ws = start_session(h)
    pairs = [(0x80000000, 0x00000000), (0x7F800000, 0xFF800000), (0x3FC00000, 0x7FC00001), (0x00000001, 0xBF800000)]
    for left, right in pairs:
        assert h.cmd(f"pushbits {left:x} {right:x}") == "pushed 1"
    got = b""
    while len(got) < 8 * len(pairs):
        got += ws.next_audio()[4:]
    assert [struct.unpack_from("<II", got, 8 * k) for k in range(len(pairs))] == pairs
    ws.close()


def test_a_pings_pong_follows_the_next_packet_and_the_stream_goes_on(h):
    code, ws = start_session(h)
    ws.send(0x89, b"are you there")
    previous = None
    while True:
        op, payload = ws.frame()
        if op == 0xA:
            break
        previous = (op, payload)
    assert payload == b"are you there"
    assert previous is not None and previous[0] == 2
    first = h.push(2)
    assert frames_of(ws.next_audio()) == [counted_frame(first), counted_frame(first + 1)]
    assert h.flags()["connected"] == "1"
    ws.close()


@pytest.mark.parametrize("b0,payload", [(0x81, b"hello"), (0x82, b"\x01\x02"), (0x01, b"half a text")])
def test_a_data_message_from_the_page_ends_the_stream_with_an_empty_close(h, b0, payload):
    code, ws = start_session(h)
    ws.send(b0, payload)
    if b0 == 0x01:  # an unfinished message ends the stream only once it times out or completes
        ws.send(0x80, b"!")
    assert ws.until_close() == EMPTY_CLOSE
    assert h.wait("code", 0) and h.flags()["connected"] == "0"
    ws.close()


@pytest.mark.parametrize("sent,reply", [
    (b"", b""),
    (struct.pack(">H", 1000) + b"bye", struct.pack(">H", 1000) + b"bye"),
    (struct.pack(">H", 4000), struct.pack(">H", 4000)),
    (struct.pack(">H", 1005), struct.pack(">H", 1002) + b"Protocol violation"),
    (struct.pack(">H", 999) + b"x", struct.pack(">H", 1002) + b"Protocol violation"),
    (struct.pack(">H", 5000), struct.pack(">H", 1002) + b"Protocol violation"),
])
def test_the_pages_close_is_answered_and_the_code_released(h, sent, reply):
    code, ws = start_session(h)
    ws.send(0x88, sent)
    assert ws.until_close() == (0x8, reply)
    assert read_to_close(ws.sock) == b""
    assert h.wait("code", 0) and h.flags()["connected"] == "0"
    ws.close()


@pytest.mark.parametrize("what,frame", [
    ("unmasked", dict(b0=0x82, payload=b"ab", mask=False)),
    ("reserved bit", dict(b0=0xC2, payload=b"ab")),
    ("unknown opcode", dict(b0=0x83, payload=b"")),
    ("fragmented ping", dict(b0=0x09, payload=b"")),
    ("long ping", dict(b0=0x89, payload=b"p" * 126)),
    ("one-byte close", dict(b0=0x88, payload=b"\x03")),
    ("huge frame", dict(b0=0x82, payload=b"", length=1 << 40)),
])
def test_protocol_errors_end_only_that_session(h, what, frame):
    code, ws = start_session(h)
    ws.send(**frame)
    assert ws.until_close() == EMPTY_CLOSE, what
    assert h.wait("code", 0) and h.flags()["connected"] == "0"
    ws.close()


def test_a_page_that_stalls_mid_frame_is_dropped(h):
    code, ws = start_session(h)
    ws.sock.sendall(b"\x89")  # the first byte of a ping, then nothing
    assert ws.until_close() == EMPTY_CLOSE  # the exact 200 ms is the endpoint's unit tests' to check
    assert h.wait("code", 0)
    ws.close()


def trickle(sock, data, gap):
    """Sends data a byte at a time until all is sent or the server has closed; returns the bytes sent."""
    for sent, byte in enumerate(data):
        try:
            sock.sendall(bytes([byte]))
        except OSError:
            return sent
        time.sleep(gap)
    return len(data)


def test_a_request_head_that_follows_the_connect_a_moment_later_is_admitted(h):
    code = h.new_code()
    sock = connect_tcp()
    time.sleep(0.08)  # the bridge has accepted by now, before any byte of the request is there
    sock.sendall(upgrade_request(f"/{code}"))
    assert sock.recv(100).startswith(b"HTTP/1.1 101 Switching Protocols")
    assert h.wait("connected", 1)
    sock.close()


def test_a_trickled_request_head_is_dropped_without_an_answer(h):
    code = h.new_code()
    sock = connect_tcp()
    head = upgrade_request(f"/{code}")
    assert trickle(sock, head, 0.05) < len(head), "the whole head went in: it was never cut"
    assert read_to_close(sock) == b""
    sock.close()
    assert h.flags() == {"code": str(code), "connected": "0", "port_busy": "0"}


def test_a_page_that_trickles_a_frame_is_dropped(h):
    code, ws = start_session(h)
    frame = bytes([0x82, 0x80 | 100, 1, 2, 3, 4]) + bytes(100)  # 100 bytes at 50 ms: 5 s if unbounded
    assert trickle(ws.sock, frame, 0.05) < len(frame), "the whole frame went in: it was never cut"
    assert ws.until_close() == EMPTY_CLOSE
    assert h.wait("code", 0)
    ws.close()


def test_a_new_code_during_streaming_survives_and_only_it_is_admitted(h):
    old, ws = start_session(h)
    new = h.new_code()
    assert ws.until_close() == EMPTY_CLOSE
    assert h.wait("connected", 0)
    assert h.flags()["code"] == str(new)
    ws.close()
    stale = RawWs(f"/{old}")
    assert stale.status == b"HTTP/1.1 403 Forbidden"
    stale.close()
    fresh = RawWs(f"/{new}")
    assert fresh.status == b"HTTP/1.1 101 Switching Protocols"
    assert h.wait("connected", 1)
    fresh.close()


def test_clearing_the_code_during_streaming_closes_and_then_releases_the_port(h):
    code, ws = start_session(h)
    h.cmd("code 0")
    assert ws.until_close() == EMPTY_CLOSE
    assert h.wait("connected", 0)
    ws.close()
    deadline = time.monotonic() + 1
    while True:  # the listener closes within a cycle: connects are refused again
        try:
            socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
        except ConnectionRefusedError:
            break
        assert time.monotonic() < deadline
        time.sleep(0.01)


def test_a_new_pairing_right_after_a_session_binds_at_once(h):
    code, ws = start_session(h)
    h.cmd("code 0")  # the bridge closes first, so its side of the connection lingers in TIME_WAIT
    assert ws.until_close() == EMPTY_CLOSE
    ws.close()
    time.sleep(0.1)  # the listener is closed by now
    code = h.new_code()
    again = RawWs(f"/{code}")
    assert again.status == b"HTTP/1.1 101 Switching Protocols"
    assert h.flags()["port_busy"] == "0"
    again.close()


def test_port_busy_and_its_recovery_with_no_user_action(h):
    time.sleep(0.1)  # the listener of the previous test is gone within a cycle
    squatter = socket.socket()
    squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past earlier sessions' TIME_WAIT
    squatter.bind(("127.0.0.1", PORT))
    squatter.listen(1)
    code = h.new_code()
    assert h.wait("port_busy", 1, 500)
    h.cmd("code 0")
    time.sleep(0.1)
    assert h.flags()["port_busy"] == "1"  # clearing the code leaves it as it was
    code = h.new_code()
    squatter.close()
    assert h.wait("port_busy", 0, 500)
    ws = RawWs(f"/{code}")
    assert ws.status == b"HTTP/1.1 101 Switching Protocols"
    # While the bridge listens, nobody else can, not even with SO_REUSEADDR.
    rival = socket.socket()
    rival.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    with pytest.raises(OSError):
        rival.bind(("127.0.0.1", PORT))
        rival.listen(1)
    rival.close()
    ws.close()


def test_a_second_page_waits_in_the_backlog_until_the_session_ends(h):
    code, first = start_session(h)
    second = connect_tcp(timeout=0.3)
    next_code = code + 1000
    second.sendall(upgrade_request(f"/{next_code}"))
    with pytest.raises(socket.timeout):
        second.recv(100)  # not accepted while the first page streams
    assert h.cmd(f"code {next_code}") == "ok"
    assert first.until_close() == EMPTY_CLOSE
    second.settimeout(2)
    assert second.recv(100).startswith(b"HTTP/1.1 101 Switching Protocols")
    assert h.wait("connected", 1)
    second.close()
    first.close()
    assert h.wait("code", 0)


def test_a_waiting_page_is_dropped_when_the_code_is_released(h):
    code, first = start_session(h)
    second = connect_tcp(timeout=2)
    second.sendall(upgrade_request(f"/{code}"))
    first.send(0x88, b"")  # the page leaves: the code is released and the listener closed
    assert first.until_close() == EMPTY_CLOSE
    assert read_to_close(second) == b""
    assert h.flags() == {"code": "0", "connected": "0", "port_busy": "0"}
    second.close()
    first.close()


def test_stale_frames_never_reach_a_new_page(h):
    h.push(300)  # pushed while no page is connected
    code, ws = start_session(h)
    first = h.push(5)
    assert frames_of(ws.next_audio()) == [counted_frame(first + k) for k in range(5)]
    ws.close()


def test_a_client_that_stops_reading_is_dropped_while_the_audio_keeps_pushing(h):
    code = h.new_code()
    sock = connect_tcp(timeout=None, rcvbuf=4096)
    sock.sendall(upgrade_request(f"/{code}"))
    assert h.wait("connected", 1)
    assert h.cmd("audio on 2048 1000") == "ok"  # a fast host, so the socket buffers fill quickly
    assert h.wait("connected", 0, 8000)  # the bridge's blocked write timed out and ended the session
    report = dict(kv.split("=") for kv in h.cmd("audio off").split())
    assert int(report["blocks"]) > 100 and int(report["dropped"]) > 0  # the audio thread ran on
    assert h.flags()["code"] == "0"
    sock.close()


def test_shutdown_during_streaming_sends_a_close_frame_then_the_thread_returns(harness):
    harness.cmd("code 0")
    assert harness.wait("connected", 0)
    other = Harness()  # a second instance of its own, since this one stops
    try:
        other.cmd("code 0")
        time.sleep(0.1)
        code = other.new_code()
        ws = RawWs(f"/{code}")
        assert other.wait("connected", 1)
        assert other.cmd("shutdown") == "stopped"
        assert ws.until_close() == EMPTY_CLOSE
        assert read_to_close(ws.sock) == b""
        ws.close()
    finally:
        other.proc.stdin.close()
        other.proc.wait(timeout=10)
