// Tests of the late-packet judge.
import test from 'node:test';
import assert from 'node:assert/strict';
import { ArrivalClock } from '../../web/page/arrival.js';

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
