"""The editor end to end under Wine and Xvfb, as a user would meet it, in the editor harness (a
stand-in DAW driven over its stdin): real X mouse clicks, the editor read from its own X window,
a Linux-side WebSocket client paired with the code read off the screen.

The tests run in file order as one session with the harness. Each step of that session is a
module fixture, built on the step before it, that acts and records what it saw; the tests judge
what was recorded. A step that cannot go on errors every test after it."""
import os
from types import SimpleNamespace

import pytest

import editor_driver as screen
from editor_gui import Harness, port_open, rect
from page_client import PageClient

W, H = screen.EDITOR_SIZE


def ocr_window(window, path, lang="rus"):
    return screen.ocr(screen.shot(window, path), lang)


def flat(text):
    return text.replace("\n", " | ")


def stored(state, field):
    return state if state[field] else None


@pytest.fixture(scope="module")
def h(harness_exe):
    harness = Harness(harness_exe)
    yield harness
    harness.quit()


@pytest.fixture(scope="module")
def opened(h):
    h.ask("new")
    h.ask("rate 0 48000")
    return SimpleNamespace(first=h.ask("open 0"), again=h.ask("open 0"), second_view=h.ask("second 0"),
                           constrained=h.ask("constrain 0 900 700"),
                           windows=screen.wait_for(lambda: screen.editor_windows(W, H)))


@pytest.fixture(scope="module")
def ready(opened, shots):
    return screen.text_until(opened.windows[0], os.path.join(shots, "editor.png"),
                             lambda t: "Готов" in t and "48000" in t, "rus+eng")


@pytest.fixture(scope="module")
def clicked(h, ready):
    screen.click(*h.button_centre(0))
    return SimpleNamespace(stored=screen.wait_for(lambda: stored(h.state(0), "code")),
                           port_open=screen.wait_for(port_open))


@pytest.fixture(scope="module")
def coded(opened, clicked, shots):
    screen.mouse_away()  # no hover tint on the button

    def read():
        path = screen.shot(opened.windows[0], os.path.join(shots, "editor-code.png"))
        return SimpleNamespace(seen=screen.code_on_screen(path), text=screen.ocr(path, "rus"))

    return screen.read_until(read, lambda r: r.seen and "Остановить" in r.text)


@pytest.fixture(scope="module")
def paired(opened, coded, shots):
    """A page paired with the code read off the screen, what the editor came to show with no input
    after, and the stream's first packet."""
    assert coded.seen, "no code on screen to pair with"
    page = PageClient(coded.seen.replace(" ", ""))
    open_at_once = page.ws.open
    on_air = "эфире" in screen.text_until(opened.windows[0], os.path.join(shots, "editor-on-air.png"),
                                          lambda t: "эфире" in t)
    screen.wait_for(lambda: page.received)
    yield SimpleNamespace(page=page, open_at_once=open_at_once, on_air=on_air)
    page.end()


def two_editors_seen(texts):
    """(on air, port busy) of each editor's text, in order."""
    return sorted(("эфире" in t, "занят" in t) for t in texts.values())


@pytest.fixture(scope="module")
def second(h, paired, frames):
    h.ask("new")
    reply = h.ask("open 1")
    screen.click(*h.button_centre(1))
    st1 = screen.wait_for(lambda: stored(h.state(1), "busy"))
    st0 = h.state(0)
    texts = screen.read_until(
        lambda: {w: ocr_window(w, os.path.join(frames, f"two-{w}.png")) for w in screen.editor_windows(W, H)},
        lambda texts: two_editors_seen(texts) == [(False, True), (True, False)])
    return SimpleNamespace(reply=reply, st0=st0, st1=st1, texts=texts)


@pytest.fixture(scope="module")
def closed(h, second, paired):
    reply = h.ask("close 0")
    return SimpleNamespace(reply=reply, connected=h.state(0)["connected"], ws_open=paired.page.ws.open)


@pytest.fixture(scope="module")
def reopened(h, closed, second, frames):
    reply = h.ask("open 0")
    found = screen.wait_for(lambda: [w for w in screen.editor_windows(W, H) if w not in second.texts])
    window = found[0] if found else None
    # The first frame with any words on it is what is judged: a panel that showed a stale state
    # before the current one would be caught there.
    text = screen.text_until(window, os.path.join(frames, "reopen.png"), str.strip) if window else ""
    return SimpleNamespace(reply=reply, window=window, text=text)


@pytest.fixture(scope="module")
def stopped(h, reopened, paired, frames):
    """The second instance's pairing stopped with a quick tap, then the first's."""
    screen.click(*h.button_centre(1), quick=True)
    tap_stopped = screen.wait_for(lambda: h.state(1)["code"] == 0)
    st1 = h.state(1)
    screen.click(*h.button_centre(0), quick=True)
    stop_stored = screen.wait_for(lambda: h.state(0)["code"] == 0)
    st0 = h.state(0)
    paired.page.wait_closed(screen.GIVE_UP)
    ws = paired.page.ws
    result = SimpleNamespace(tap_stopped=tap_stopped, st1=st1, stop_stored=stop_stored, st0=st0,
                             ws_closed=ws.closed, close_code=ws.close_code,
                             port_closed=screen.wait_for(lambda: not port_open()))
    assert reopened.window, "no reopened editor window to read"
    result.text = screen.text_until(reopened.window, os.path.join(frames, "stopped.png"), lambda t: "Готов" in t)
    return result


@pytest.fixture(scope="module")
def scaled(h, stopped, shots):
    reply = h.ask("scale 0 1.5")
    big = screen.wait_for(lambda: screen.editor_windows(540, 360))
    text = None
    if len(big) == 1:
        text = screen.text_until(big[0], os.path.join(shots, "editor-150.png"), lambda t: "Готов" in t, "rus+eng")
    return SimpleNamespace(reply=reply, windows=big, text=text)


@pytest.fixture(scope="module")
def gl(h, scaled):
    """The host's own GL and toolkit contexts stay current across the editor's frames and view calls."""
    return h.ask("glcheck 0")


@pytest.fixture(scope="module")
def keys(h, gl):
    """The first arrow shows the focus, the next moves it onto the button, space presses it."""
    replies = [h.ask("key 0 14"), h.ask("key 0 14"), h.ask("key 0 7")]
    pressed = h.state(0)
    h.ask("key 0 9")
    h.ask("key 0 7")
    return SimpleNamespace(replies=replies, pressed=pressed, again=h.state(0))


@pytest.fixture(scope="module")
def freed1(h, keys, paired):
    result = SimpleNamespace(reply=h.ask("free 1"), window=h.state(0)["window"])
    paired.page.end()
    return result


@pytest.fixture(scope="module")
def streaming_again(h, freed1):
    """The first instance paired with a page again, at content scale 1.5."""
    screen.click(*h.button_centre(0, 1.5))
    code = screen.wait_for(lambda: h.state(0)["code"])
    page = PageClient(code) if code and screen.wait_for(port_open) else None
    yield SimpleNamespace(code=code, page=page)
    if page:
        page.end()


@pytest.fixture(scope="module")
def freed0(h, streaming_again):
    """The host lets the first instance go while a page streams and its editor is open."""
    page = streaming_again.page
    assert page is not None and page.ws.open, "no page streams from the first instance"
    reply = h.ask("free 0")
    ended = page.wait_closed(screen.GIVE_UP)
    return SimpleNamespace(reply=reply, ended=ended, close_code=page.ws.close_code,
                           port_closed=screen.wait_for(lambda: not port_open()), next_reply=h.ask("new"))


class TestOpening:
    def test_get_size_360x240_and_attached(self, opened):
        assert "getSize=0x00000000 360x240 attached=0x00000000" in opened.first

    def test_child_window_at_the_physical_size(self, opened):
        assert rect(opened.first, "child")[2:] == (360, 240), opened.first

    def test_attached_again_without_removed_answers_false(self, opened):
        assert "attached=0x00000001" in opened.again

    def test_second_view_of_the_same_instance_answers_false(self, opened):
        assert "attached=0x00000001" in opened.second_view

    def test_size_constraint_rewrites_a_larger_rectangle_to_the_windows_size(self, opened):
        assert "result=0x00000000 rect=5,7,365,247" in opened.constrained

    def test_the_editors_x_window_exists(self, opened):
        assert len(opened.windows) == 1, opened.windows

    def test_first_frame_shows_the_ready_state(self, ready):
        assert "Готов" in ready and "48000" in ready, flat(ready)


class TestPairing:
    def test_the_click_stored_an_eight_digit_code(self, clicked):
        assert clicked.stored and 10000000 <= clicked.stored["code"] <= 99999999, clicked.stored

    def test_port_39741_accepts_connections(self, clicked):
        assert clicked.port_open

    def test_the_code_on_screen_is_the_stored_one_in_two_groups_of_four(self, clicked, coded):
        seen = coded.seen
        assert seen and seen.replace(" ", "") == str(clicked.stored["code"]), f"screen {seen} stored {clicked.stored}"

    def test_the_button_now_reads_stop(self, coded):
        assert "Остановить" in coded.text, flat(coded.text)

    def test_the_code_from_the_screen_admits_a_websocket_client(self, paired):
        assert paired.open_at_once

    def test_the_status_reads_on_air_without_input(self, paired):
        assert paired.on_air, f"never on air in {screen.GIVE_UP} s"

    def test_the_streams_packets_carry_the_sample_rate(self, paired):
        received = paired.page.received
        packet = received[0] if received else b""
        assert isinstance(packet, bytes) and len(packet) >= 4 and int.from_bytes(packet[:4], "little") == 48000, \
            f"{len(received)} packets"


class TestTwoInstances:
    def test_second_instance_opens_its_own_editor(self, second):
        assert "attached=0x00000000" in second.reply

    def test_second_instance_has_its_own_code_and_a_busy_port(self, second):
        assert second.st1 and second.st1["code"] not in (0, second.st0["code"]), f"{second.st0} / {second.st1}"

    def test_first_instance_still_on_air(self, clicked, second):
        assert second.st0["connected"] == 1 and second.st0["code"] == clicked.stored["code"], second.st0

    def test_two_editors_one_on_air_one_with_a_busy_port(self, second):
        seen = two_editors_seen(second.texts)
        assert seen == [(False, True), (True, False)], " || ".join(t.replace("\n", " ") for t in second.texts.values())


class TestCloseAndReopen:
    def test_close_removed(self, closed):
        assert "removed=0x00000000" in closed.reply and "child=none" in closed.reply, closed.reply

    def test_closing_the_window_leaves_the_stream(self, closed):
        assert closed.connected == 1 and closed.ws_open

    def test_reopen_attached(self, reopened):
        assert "attached=0x00000000" in reopened.reply

    def test_reopened_editor_shows_the_current_state_at_once(self, reopened):
        assert reopened.window is not None and "эфире" in reopened.text, flat(reopened.text)


class TestStopping:
    def test_a_quick_tap_press_and_release_in_one_frame_clicks(self, stopped):
        assert stopped.tap_stopped, stopped.st1

    def test_stop_stores_0(self, stopped):
        assert stopped.stop_stored, stopped.st0

    def test_the_stream_is_closed_with_a_close_frame(self, stopped):
        assert stopped.ws_closed and stopped.close_code not in (None, 1006), f"close code {stopped.close_code}"

    def test_then_the_port_closes(self, stopped):
        assert stopped.port_closed

    def test_the_panel_is_back_to_ready(self, stopped):
        assert "Готов" in stopped.text, flat(stopped.text)


class TestScale:
    def test_scale_1_5_accepted_get_size_540x360_window_resized(self, scaled):
        assert "result=0x00000000 size=540x360" in scaled.reply and rect(scaled.reply, "child")[2:] == (540, 360), \
            scaled.reply

    def test_the_scaled_editors_x_window_exists(self, scaled):
        assert len(scaled.windows) == 1, scaled.windows

    def test_the_scaled_editor_draws_its_texts(self, scaled):
        assert scaled.text is not None, "no single scaled window to read"
        assert "Готов" in scaled.text, flat(scaled.text)


def test_the_hosts_current_gl_and_toolkit_contexts_are_given_back(gl):
    assert "made=1 gl=1 ui=1" in gl


class TestKeys:
    def test_keys_are_passed_on_with_the_answer_false(self, keys):
        assert all("down=0x00000001 up=0x00000001" in r for r in keys.replies), " | ".join(keys.replies)

    def test_space_on_the_focused_button_draws_a_code(self, keys):
        assert 10000000 <= keys.pressed["code"] <= 99999999, keys.pressed

    def test_and_again_stops_it(self, keys):
        assert keys.again["code"] == 0, keys.again


class TestInstanceFreed:
    def test_instance_gone_removed_answers_false(self, freed1):
        assert "removed=0x00000001" in freed1.reply

    def test_the_harness_lives_on(self, freed1):
        assert freed1.window == 1

    def test_a_page_streams_from_the_first_instance_again(self, streaming_again):
        assert streaming_again.page is not None and streaming_again.page.ws.open, streaming_again.code

    def test_instance_gone_with_its_editor_open_removed_answers_false(self, freed0):
        assert "removed=0x00000001" in freed0.reply

    def test_the_stream_ends_with_the_instance(self, freed0):
        assert freed0.ended, f"close code {freed0.close_code}"

    def test_and_the_port_closes(self, freed0):
        assert freed0.port_closed

    def test_the_host_goes_on(self, freed0):
        assert freed0.next_reply.startswith("instance"), freed0.next_reply
