"""A Linux-side WebSocket client that stands in for the receiver page: it reads the stream all
the time on a thread of its own, as a page does, so that the plug-in never sees a stalled reader."""
import asyncio
import threading

import websockets

PORT = 39741


class PageClient:
    def __init__(self, code):
        self.received = []
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        self.ended = False

        async def connect():
            return await websockets.connect(f"ws://127.0.0.1:{PORT}/{code}", open_timeout=5, ping_interval=None)

        try:
            self.ws = asyncio.run_coroutine_threadsafe(connect(), self.loop).result(10)
        except BaseException:
            self._stop()
            raise
        self.reader = asyncio.run_coroutine_threadsafe(self._drain(), self.loop)

    async def _drain(self):
        try:
            async for message in self.ws:
                self.received.append(message)
        except websockets.ConnectionClosed:
            pass

    def wait_closed(self, timeout):
        """True once the stream has ended, waiting up to timeout seconds."""
        try:
            self.reader.result(timeout)
        except Exception:  # still open after the timeout
            pass
        return self.ws.closed

    def _stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)

    def end(self):
        if self.ended:
            return
        self.ended = True
        if not self.ws.closed:
            asyncio.run_coroutine_threadsafe(self.ws.close(), self.loop).result(5)
        self._stop()
