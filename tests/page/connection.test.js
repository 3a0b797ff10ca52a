// Tests of the connection attempt against a scripted socket, on a clock moved by hand.
import test from 'node:test';
import assert from 'node:assert/strict';
import { ConnectionAttempt, CONNECT_TIMEOUT_MS } from '../../web/page/connection.js';
import { ManualClock } from '../support/manual_clock.js';

// A socket that does only what the test makes it do, as a browser's WebSocket reports it.
class ScriptedSocket {
  constructor(url) { this.url = url; this.closes = []; }
  close(code) { this.closes.push(code); }
  open() { this.onopen(); }
  message(data) { this.onmessage({ data }); }
  fail(code = 1006) { this.onclose({ code, wasClean: false, reason: '' }); }
}

// An attempt whose outcomes are written down in order, as the page would show them.
function attempt(clock, options = {}) {
  const seen = [];
  let socket = null;
  const a = new ConnectionAttempt('ws://127.0.0.1:39741/12345678', {
    make_socket: (url) => (socket = new ScriptedSocket(url)),
    clock,
    on_open: () => seen.push('open'),
    on_message: (data) => seen.push(`message ${data}`),
    on_close: (e, was_open) => seen.push(`close ${e.code}${was_open ? ' after open' : ''}`),
    on_give_up: () => seen.push(`give up at ${clock.now()}`),
    ...options,
  });
  return { a, seen, socket };
}

test('a socket that neither opens nor fails is given up at exactly the timeout, and closed', () => {
  const clock = new ManualClock(1000);
  const { a, seen, socket } = attempt(clock);
  assert.equal(socket.url, 'ws://127.0.0.1:39741/12345678');
  clock.advance(3999);
  assert.deepEqual(seen, []);
  assert.equal(a.state, 'connecting');
  clock.advance(1);
  assert.deepEqual(seen, ['give up at 5000']);
  assert.equal(a.state, 'gave_up');
  assert.deepEqual(socket.closes, [undefined]);
  // The close the give-up asked for arrives later; nothing is given up twice.
  socket.fail();
  clock.advance(60000);
  assert.deepEqual(seen, ['give up at 5000', 'close 1006']);
});

test('a socket that fails by itself keeps its own outcome: no give-up after it, however long', () => {
  // A refused code, a used one, nothing listening: the browser closes the socket unopened,
  // early or just before the give-up would come.
  for (const fails_at of [1, 30, 3999]) {
    const clock = new ManualClock();
    const { a, seen, socket } = attempt(clock);
    clock.advance(fails_at);
    socket.fail();
    clock.advance(CONNECT_TIMEOUT_MS * 3);
    assert.deepEqual(seen, ['close 1006'], `failed at ${fails_at} ms`);
    assert.equal(a.state, 'closed');
    assert.equal(clock.pending, 0, 'no timer left behind');
  }
});

test('an open before the timeout ends the wait: messages pass, no give-up, a later close says it was open', () => {
  const clock = new ManualClock();
  const { a, seen, socket } = attempt(clock);
  socket.message('before open');        // nothing reaches the page before the socket opened
  clock.advance(3999);
  socket.open();
  socket.message('a');
  clock.advance(10000);
  socket.fail(1000);
  socket.message('after close');
  assert.deepEqual(seen, ['open', 'message a', 'close 1000 after open']);
  assert.equal(a.state, 'closed');
  assert.deepEqual(socket.closes, []);
});

test('the page stopping the attempt itself stops the give-up; a socket that cannot be made throws', () => {
  const clock = new ManualClock();
  const { a, seen } = attempt(clock);
  clock.advance(2000);
  a.stop_timer();
  clock.advance(10000);
  assert.deepEqual(seen, []);
  assert.equal(clock.pending, 0);

  assert.throws(() => attempt(clock, { make_socket: () => { throw new SyntaxError('bad url'); } }), SyntaxError);
  assert.equal(clock.pending, 0, 'no timer for a socket never made');
});
