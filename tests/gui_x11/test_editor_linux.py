"""The Linux editor in the project's test host under Xvfb: embedded with "X11EmbedWindowID",
driven only by the host's run loop, clicked and read only through the screen (xdotool, the
editor's own X window captured, tesseract), with a second host beside it. Each step is a module
fixture built on the one before it and the tests judge what the steps recorded."""
import os
import subprocess
from types import SimpleNamespace

import pytest

import editor_driver as screen
from linux_host import LinuxHost, port_open
from page_client import PageClient

BUTTON_X = 180  # the button spans the editor's width; its middle


def flat(text):
    return text.replace("\n", " ")


def without_display():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return env


def on_air(window, path):
    return "эфире" in screen.text_until(window, path, lambda t: "эфире" in t)


def ended(host):
    """What a host said once its run ended."""
    return " | ".join(host.stop())


@pytest.fixture(scope="module")
def headless(test_host):
    """The bundle with no DISPLAY at all: its module cases, and a run asking for the editor."""
    exe, bundle = test_host
    cases = subprocess.run([exe, "--self-test", bundle], env=without_display(), capture_output=True, text=True,
                           timeout=120)
    play = subprocess.run([exe, "--play", bundle, "--editor", "--seconds", "1"], env=without_display(),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    return SimpleNamespace(cases=cases, play=play)


@pytest.fixture(scope="module")
def first(test_host):
    host = LinuxHost(*test_host)
    yield host
    host.stop()


@pytest.fixture(scope="module")
def drawn(first, shots):
    def read():
        path = screen.shot(first.window, os.path.join(shots, "linux-editor.png"))
        return SimpleNamespace(text=screen.ocr(path, "rus+eng"), button_y=screen.button_row(path))

    return screen.read_until(read, lambda d: "Готов" in d.text and "48000" in d.text and d.button_y is not None)


def click_button(host, button_y, quick=False):
    screen.focus(host.top)
    screen.click(host.origin[0] + BUTTON_X, host.origin[1] + button_y, quick=quick)
    screen.mouse_away()


@pytest.fixture(scope="module")
def paired(first, drawn, frames):
    """A click on the button, the code read off the screen, and a page paired with it."""
    assert first.top and drawn.button_y is not None, "no window or button to click"
    click_button(first, drawn.button_y)
    opened = screen.wait_for(port_open)
    seen = screen.code_when_drawn(first.window, os.path.join(frames, "code.png"))
    result = SimpleNamespace(port_open=opened, seen=seen, page=None, on_air=None)
    if seen:
        result.page = PageClient(seen.replace(" ", ""))
        result.on_air = on_air(first.window, os.path.join(frames, "air.png"))
        screen.wait_for(lambda: [m for m in result.page.received if isinstance(m, bytes) and len(m) > 4])
    yield result
    if result.page:
        result.page.end()


@pytest.fixture(scope="module")
def second(test_host, first, paired, frames):
    """A second host beside the first: its button pressed while the first streams, then ended."""
    host = LinuxHost(*test_host)
    result = SimpleNamespace(attached=host.attached, window=host.window, top=host.top, busy=None, still=None)
    try:
        button_y = screen.button_when_drawn(host.window, os.path.join(frames, "second.png")) if host.window else None
        if host.top and button_y is not None:
            click_button(host, button_y)
            result.busy = screen.text_until(host.window, os.path.join(frames, "busy.png"), lambda t: "занят" in t)
            result.still = screen.ocr(screen.shot(first.window, os.path.join(frames, "still.png")), "rus")
            click_button(host, button_y, quick=True)
    finally:
        result.said = ended(host)
    # The next input is meant for the first host: its neighbour's window must be gone first.
    assert host.top is None or screen.wait_for(lambda: host.top not in screen.host_windows()), \
        "the second host's window stayed on the screen"
    return result


@pytest.fixture(scope="module")
def reopened(first, paired, second, frames):
    """The first host's editor closed and opened again while its page streams."""
    closed = first.reopen()
    text = screen.text_until(first.window, os.path.join(frames, "reopened.png"), lambda t: "эфире" in t) \
        if first.window else ""
    return SimpleNamespace(closed=closed, window=first.window, attached=first.attached, text=text,
                           page_open=paired.page is not None and not paired.page.ws.closed)


@pytest.fixture(scope="module")
def keys(first, drawn, paired, reopened, frames):
    """Down, Down, Space on the host's window: the focus reaches the button and presses it,
    which here (on air) stops the stream."""
    assert paired.page is not None, "no page was paired"
    screen.focus(first.top)
    # The delay is part of the typing: a key per frame, as a user's come (the toolkit keeps no queue).
    screen.run("ZUZI_XDOTOOL", "key", "--delay", "150", "Down", "Down", "space")
    paired.page.wait_closed(screen.GIVE_UP)
    ws = paired.page.ws
    result = SimpleNamespace(ws_closed=ws.closed, close_code=ws.close_code,
                             port_closed=screen.wait_for(lambda: not port_open()))
    result.text = screen.text_until(first.window, os.path.join(frames, "ready.png"), lambda t: "Готов" in t)
    return result


@pytest.fixture(scope="module")
def clicked_stop(test_host, frames):
    """A host of its own: its code drawn by a click, a page admitted, then "Остановить" clicked."""
    host = LinuxHost(*test_host)
    result = SimpleNamespace(ws_closed=None, text="", said="")
    try:
        button_y = screen.button_when_drawn(host.window, os.path.join(frames, "third.png"))
        assert button_y is not None, "the third host's editor never drew its button"
        click_button(host, button_y)
        screen.wait_for(port_open)
        seen = screen.code_when_drawn(host.window, os.path.join(frames, "third-code.png"))
        if seen:
            page = PageClient(seen.replace(" ", ""))
            on_air(host.window, os.path.join(frames, "t.png"))
            click_button(host, button_y, quick=True)
            page.wait_closed(screen.GIVE_UP)
            result.ws_closed, result.close_code = page.ws.closed, page.ws.close_code
            page.end()
            result.text = screen.text_until(host.window, os.path.join(frames, "third-ready.png"),
                                            lambda t: "Готов" in t)
    finally:
        result.said = ended(host)
    return result


@pytest.fixture(scope="module")
def scaled(test_host, shots, first, keys, clicked_stop):
    """A host that sets the content scale 1.5 after attaching."""
    host = LinuxHost(*test_host, scale=1.5, size=(540, 360))
    try:
        text = screen.text_until(host.window, os.path.join(shots, "linux-editor-1.5.png"), lambda t: "Готов" in t,
                                 "rus+eng") if host.window else ""
    finally:
        said = ended(host)
    return SimpleNamespace(window=host.window, text=text, said=said)


@pytest.fixture(scope="module")
def first_ended(first, scaled):
    return ended(first)


class TestWithoutADisplay:
    def test_the_module_cases_pass(self, headless):
        assert headless.cases.returncode == 0, headless.cases.stdout[-2000:]

    def test_it_processes_bit_for_bit_and_only_the_editor_is_missing(self, headless):
        out = headless.play.stdout
        assert headless.play.returncode == 0, out
        assert "cannot open the X display" in out and "every output equals its input, bit for bit" in out, out


class TestFirstHost:
    def test_the_view_offers_x11_only_and_attaches(self, first):
        said = " | ".join(first.lines)
        assert "X11EmbedWindowID supported 1, HWND supported 0" in said and first.attached, said

    def test_the_editor_has_its_own_x_window_in_the_hosts(self, first):
        assert first.window is not None and first.top is not None

    def test_the_first_frame_reads_ready_and_48000_hz(self, drawn):
        assert "Готов" in drawn.text and "48000" in drawn.text, flat(drawn.text)

    def test_a_click_opens_the_port_and_draws_a_code(self, paired):
        assert paired.port_open
        assert paired.seen is not None and len(paired.seen.replace(" ", "")) == 8, paired.seen

    def test_the_admitted_page_turns_it_on_air_and_gets_audio(self, paired):
        assert paired.on_air, f"never on air in {screen.GIVE_UP} s"
        audio = [m for m in paired.page.received if isinstance(m, bytes) and len(m) > 4]
        assert audio and all((len(m) - 4) % 8 == 0 for m in audio), len(paired.page.received)


class TestSecondHost:
    def test_it_attaches_its_own_editor(self, second):
        assert second.attached and second.window is not None and second.top is not None, second.said

    def test_it_shows_port_busy_while_the_first_stays_on_air(self, second):
        assert second.busy is not None, "the second host's button was not clicked"
        assert "занят" in second.busy and "эфире" in second.still, flat(second.busy) + " || " + flat(second.still)

    def test_it_ends_cleanly(self, second):
        assert "removed answered 0" in second.said and "0 run-loop registrations left" in second.said, second.said


class TestReopen:
    def test_the_old_one_left_nothing_registered_and_a_new_one_attaches(self, reopened):
        assert "removed answered 0" in reopened.closed and "closed, 0 run-loop registrations left" in reopened.closed, \
            reopened.closed
        assert reopened.attached and reopened.window is not None

    def test_it_still_reads_on_air_and_the_page_streams(self, reopened):
        assert "эфире" in reopened.text and reopened.page_open, flat(reopened.text)


class TestKeys:
    def test_down_down_space_stops_the_stream(self, keys):
        assert keys.ws_closed and keys.close_code not in (None, 1006), keys.close_code
        assert keys.port_closed

    def test_the_panel_is_back_to_ready(self, keys):
        assert "Готов" in keys.text, flat(keys.text)


class TestStopClicked:
    def test_stop_ends_the_stream_and_the_panel_reads_ready(self, clicked_stop):
        assert clicked_stop.ws_closed and clicked_stop.close_code not in (None, 1006), clicked_stop.said
        assert "Готов" in clicked_stop.text, flat(clicked_stop.text)


class TestScale:
    def test_the_editor_is_540_by_360_and_reads_ready(self, scaled):
        assert "setContentScaleFactor(1.50) answered 0" in scaled.said, scaled.said
        assert scaled.window is not None and "Готов" in scaled.text, flat(scaled.text)


class TestHostsEnd:
    def test_removed_and_nothing_left_in_the_run_loop(self, first_ended):
        assert "removed answered 0" in first_ended and "0 run-loop registrations left" in first_ended, first_ended

    def test_the_hosts_gl_context_survived_every_callback(self, first_ended):
        assert "host GL context current" in first_ended
        assert "host GL context lost in 0 of " in first_ended and " of 0 callbacks" not in first_ended, first_ended

    def test_every_block_passed_bit_for_bit(self, first_ended):
        assert "every output equals its input, bit for bit" in first_ended, first_ended
