"""The editor in the project's test host, playing audio in real time under Wine and Xvfb: found,
clicked and read only through the screen, as a user meets it in a DAW, with a second host beside it.

As in test_editor_harness.py, each step is a module fixture built on the one before it and the
tests judge what the steps recorded."""
import os
from types import SimpleNamespace

import pytest

import editor_driver as screen
from editor_gui import TestHost, port_open
from page_client import PageClient

BUTTON_X = 180  # the button spans the editor's width; its middle


def flat(text):
    return text.replace("\n", " ")


def gone(top):
    """True once a host's top-level window has left the screen."""
    return screen.wait_for(lambda: top not in screen.host_windows())


@pytest.fixture(scope="module")
def first(test_host):
    host = TestHost(*test_host)
    yield host
    host.stop()


@pytest.fixture(scope="module")
def first_top(first):
    top = first.own_top({})
    return SimpleNamespace(top=top, origin=first.tops.get(top))


@pytest.fixture(scope="module")
def drawn(first, first_top, shots):
    def read():
        path = screen.shot(first.window, os.path.join(shots, "host-editor.png"))
        return SimpleNamespace(text=screen.ocr(path, "rus+eng"), button_y=screen.button_row(path))

    return screen.read_until(read, lambda d: "Готов" in d.text and "48000" in d.text and d.button_y is not None)


@pytest.fixture(scope="module")
def paired(first, first_top, drawn, frames):
    """A click on the button, the code read off the screen, and a page paired with it."""
    assert first_top.top and drawn.button_y is not None, "no window or button to click"
    screen.focus(first_top.top)
    screen.click(first_top.origin[0] + BUTTON_X, first_top.origin[1] + drawn.button_y)
    screen.mouse_away()
    opened = screen.wait_for(port_open)
    seen = screen.code_when_drawn(first.window, os.path.join(frames, "host-code.png"))
    result = SimpleNamespace(port_open=opened, seen=seen, page=None, on_air=False)
    if seen:
        result.page = PageClient(seen.replace(" ", ""))
        result.on_air = "эфире" in screen.text_until(first.window, os.path.join(frames, "hair.png"),
                                                     lambda t: "эфире" in t)
        screen.wait_for(lambda: [m for m in result.page.received if isinstance(m, bytes) and len(m) > 4])
    yield result
    if result.page:
        result.page.end()


@pytest.fixture(scope="module")
def second(test_host, first, paired, frames):
    """A second host beside the first: its button pressed while the first streams, then stopped."""
    host = TestHost(*test_host)
    try:
        result = SimpleNamespace(attached=host.attached, window=host.window, top=host.own_top(first.tops),
                                 tops=host.tops, button_y=None, busy=None, still=None)
        if host.window:
            result.button_y = screen.button_when_drawn(host.window, os.path.join(frames, "host-second.png"))
        if result.top is not None and result.button_y is not None:
            x, y = host.tops[result.top]
            screen.focus(result.top)
            screen.click(x + BUTTON_X, y + result.button_y)
            screen.mouse_away()
            result.busy = screen.text_until(host.window, os.path.join(frames, "host-busy.png"),
                                            lambda t: "занят" in t)
            result.still = screen.ocr(screen.shot(first.window, os.path.join(frames, "host-still.png")), "rus")
            screen.click(x + BUTTON_X, y + result.button_y, quick=True)
    finally:
        host.stop()
    # The next clicks are meant for the first host: its neighbour's window must be gone first.
    assert result.top is None or gone(result.top), "the second host's window stayed on the screen"
    return result


@pytest.fixture(scope="module")
def stopped(first, first_top, drawn, paired, second, frames):
    """"Остановить" clicked on the first host's editor."""
    assert paired.page is not None, "no page was paired"
    screen.focus(first_top.top)
    screen.click(first_top.origin[0] + BUTTON_X, first_top.origin[1] + drawn.button_y, quick=True)
    paired.page.wait_closed(screen.GIVE_UP)
    ws = paired.page.ws
    result = SimpleNamespace(ws_closed=ws.closed, close_code=ws.close_code,
                             screen=screen.ocr(screen.shot(first.window, os.path.join(frames, "host-stop.png")), "rus"),
                             port_closed=screen.wait_for(lambda: not port_open()))
    screen.mouse_away()
    result.text = screen.text_until(first.window, os.path.join(frames, "host-ready.png"), lambda t: "Готов" in t)
    return result


class TestFirstHost:
    def test_the_editor_attaches_in_its_window(self, first):
        assert first.attached and first.window is not None, " | ".join(first.lines)

    def test_its_top_level_window_found(self, first, first_top):
        assert first_top.top is not None, first.tops

    def test_the_editor_draws_48000_hz_and_ready(self, drawn):
        assert "Готов" in drawn.text and "48000" in drawn.text, flat(drawn.text)

    def test_the_button_is_on_screen(self, drawn):
        assert drawn.button_y is not None

    def test_the_port_opens_after_the_click(self, paired):
        assert paired.port_open

    def test_a_code_in_two_groups_of_four_on_screen(self, paired):
        assert paired.seen is not None and len(paired.seen.replace(" ", "")) == 8, paired.seen

    def test_the_status_reads_on_air_without_input(self, paired):
        assert paired.on_air, f"never on air in {screen.GIVE_UP} s"

    def test_the_page_receives_the_hosts_audio(self, paired):
        assert paired.page is not None, "no page was paired"
        received = paired.page.received
        audio = [m for m in received if isinstance(m, bytes) and len(m) > 4]
        assert audio and all((len(m) - 4) % 8 == 0 for m in audio), \
            f"{len(received)} messages, {sum(len(m) - 4 for m in audio) // 8} frames"


class TestSecondHost:
    def test_a_second_instance_opens_its_editor(self, second):
        assert second.attached and second.window is not None

    def test_the_second_instances_own_window_and_button(self, second):
        assert second.top is not None and second.button_y is not None, second.tops

    def test_the_second_shows_port_busy_while_the_first_stays_on_air(self, second):
        assert second.busy is not None, "the second host's button was not clicked"
        assert "занят" in second.busy and "эфире" in second.still, flat(second.busy) + " || " + flat(second.still)


class TestStop:
    def test_stop_closes_the_stream(self, stopped):
        assert stopped.ws_closed and stopped.close_code not in (None, 1006), \
            f"close code {stopped.close_code}; screen: {flat(stopped.screen)}"

    def test_and_then_the_port(self, stopped):
        assert stopped.port_closed

    def test_the_panel_is_back_to_ready(self, stopped):
        assert "Готов" in stopped.text, flat(stopped.text)
