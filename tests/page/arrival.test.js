// Tests of the late-packet judge.
import test from 'node:test';
import assert from 'node:assert/strict';
import { ArrivalClock, LateCounter } from '../../web/page/arrival.js';
import { ManualClock } from '../support/manual_clock.js';

test('packets on schedule are on time; a delayed one is late by its delay, the next on time', () => {
  const c = new ArrivalClock();
  const rate = 48000, block = 480; // 10 ms
  const lateness = [];
  for (let k = 0; k < 50; k++) {
    const delay = k === 30 ? 45 : 0;
    lateness.push(c.observe(1000 + 10 * (k + 1) + delay, rate, block));
  }
  assert.ok(lateness.every((l, k) => (k === 30 ? Math.abs(l - 45) < 0.5 : l < 0.5)), lateness.join(' '));
});

test('a sender whose clock runs 0.1% slow is not taken for late', () => {
  const c = new ArrivalClock();
  let worst = 0;
  for (let k = 0; k < 6000; k++) worst = Math.max(worst, c.observe(10 * (k + 1) * 1.001, 48000, 480));
  assert.ok(worst < 2, `worst ${worst}`);
});

test('after a keep-alive or a rate change the timeline starts over', () => {
  const c = new ArrivalClock();
  for (let k = 0; k < 10; k++) c.observe(10 * k, 48000, 480);
  c.observe(500, 48000, 0);
  assert.ok(c.observe(5000, 48000, 480) < 0.5);
  assert.ok(c.observe(6000, 44100, 441) < 0.5);
});

test('after a stall, rebasing on the late packet makes the ones after it on time again', () => {
  const c = new ArrivalClock();
  const late = [];
  for (let k = 0; k < 40; k++) {
    const l = c.observe(10 * (k + 1) + (k >= 20 ? 100 : 0), 48000, 480);
    if (l > 30) { late.push(k); c.rebase(); }
  }
  assert.deepEqual(late, [20]);
});

// Scripted arrival traces through the page's count, on a clock moved by hand. Packets of 375
// frames at 48 kHz last 7.8125 ms, a binary fraction, so the stream's timeline is exact. The
// judge lets the baseline creep by 0.2 % of the time since the last packet (a slow sender clock):
// a packet d ms late after one on time reads d - 0.002 (7.8125 + d).
test('late packets counted for scripted arrival traces', () => {
  const RATE = 48000, BLOCK = 375, MS = 7.8125, TARGET = 30;
  const late_by = (d) => d - 0.002 * (MS + d);
  // Each trace: what, the delay of packet k in ms (null: a keep-alive instead), packets, late
  // packets, and the lateness of some of them.
  const traces = [
    ['on schedule', () => 0, 200, 0, { 0: 0, 199: 0 }],
    ['one packet just short of late', (k) => (k === 50 ? 30.0625 : 0), 100, 0, { 50: late_by(30.0625), 51: 0 }],
    ['one packet just late', (k) => (k === 50 ? 30.125 : 0), 100, 1, { 50: late_by(30.125), 51: 0 }],
    // The sender stalls 150 ms and goes on from there: one late packet, not all after it.
    ['a stall of 150 ms', (k) => (k >= 128 ? 150 : 0), 192, 1, { 127: 0, 128: late_by(150), 129: 0, 191: 0 }],
    ['two stalls', (k) => (k >= 100 ? 40 : 0) + (k >= 150 ? 60 : 0), 200, 2, { 100: late_by(40), 101: 0, 150: late_by(60), 151: 0 }],
    // After a keep-alive the audio starts a new timeline, however long the pause.
    ['a pause announced by a keep-alive', (k) => (k === 64 ? null : k > 64 ? 10000 : 0), 128, 0, { 65: 0, 127: 0 }],
  ];
  for (const [what, delay, packets, late, lateness] of traces) {
    const clock = new ManualClock(500);
    const counter = new LateCounter(clock);
    const seen = [];
    for (let k = 0; k < packets; k++) {
      const d = delay(k);
      clock.advance(500 + (k + 1) * MS + (d ?? 0) - clock.now());
      counter.packet(RATE, d === null ? 0 : BLOCK, TARGET);
      seen.push(counter.last_lateness_ms);
    }
    assert.equal(counter.late, late, what);
    for (const [k, ms] of Object.entries(lateness)) {
      assert.ok(Math.abs(seen[k] - ms) < 1e-9, `${what}: packet ${k} late by ${seen[k]} ms, wanted ${ms}`);
    }
  }
});
