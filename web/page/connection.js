// One attempt to reach the plug-in: opens the socket and gives up when it neither opens nor
// fails in time. A socket that fails by itself (a refused code, nothing listening) has told its
// cause, and no give-up may come after to cover it.
import { real_clock } from './clock.js';

// A WebSocket that neither opens nor fails within this long never will by itself: the plug-in
// serves one page at a time, and anything else holding its port may never answer.
export const CONNECT_TIMEOUT_MS = 4000;

export class ConnectionAttempt {
  // make_socket(url) returns a WebSocket (or anything with its handlers and close()); it may
  // throw, and then so does this. on_close(event, was_open) follows every close the socket
  // reports, including the one after a give-up.
  constructor(url, { make_socket, clock = real_clock, timeout_ms = CONNECT_TIMEOUT_MS,
    on_open, on_message, on_close, on_give_up }) {
    this.state = 'connecting';          // then 'open', 'gave_up' or 'closed'
    this.clock = clock;
    this.ws = make_socket(url);
    this.ws.binaryType = 'arraybuffer';
    this.timer = clock.set_timeout(() => this.give_up(on_give_up), timeout_ms);
    this.ws.onopen = () => {
      if (this.state !== 'connecting') return;
      this.stop_timer();
      this.state = 'open';
      on_open();
    };
    this.ws.onmessage = (e) => { if (this.state === 'open') on_message(e.data); };
    this.ws.onclose = (e) => {
      this.stop_timer();
      const was_open = this.state === 'open';
      this.state = 'closed';
      on_close(e, was_open);
    };
  }

  give_up(on_give_up) {
    if (this.state !== 'connecting') return;
    this.state = 'gave_up';
    try { this.ws.close(); } catch (e) { /* never opened */ }
    on_give_up();
  }

  // The page ends the attempt itself (Disconnect, a new code): no give-up after that.
  stop_timer() {
    if (this.timer === null) return;
    this.clock.clear_timeout(this.timer);
    this.timer = null;
  }
}
