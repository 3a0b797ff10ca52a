#!/usr/bin/env node
// What one render quantum of the receiver's player costs: JitterBuffer.pull of 128 frames (with the
// pushes that keep it fed), at the same rate, from 44.1 kHz and from 96 kHz (filtered) into 48 kHz,
// against two peers measured in the same run: a plain copy of 128 frames and a bare
// linear-interpolation resampler.
// Prints ns per quantum and the ratios; never run by the tests.
import { JitterBuffer } from '../../web/page/jitter.js';

const QUANTUM = 128, ROUNDS = 200000, REPEATS = 5;

function feed(b, rate) {
  const block = Math.round(rate / 100);
  const s = new Float32Array(block * 2);
  for (let k = 0; k < s.length; k++) s[k] = Math.sin(k * 0.01);
  return () => { while (b.buffered_ms() < 40) b.push(rate, s, block); };
}

function time(fn) {
  let best = Infinity;
  for (let r = 0; r < REPEATS; r++) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < ROUNDS; i++) fn();
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / ROUNDS);
  }
  return best;
}

const l = new Float32Array(QUANTUM), r = new Float32Array(QUANTUM);
const src_l = new Float32Array(1 << 16).map((_, k) => Math.sin(k * 0.01)), src_r = src_l.slice();

const cases = {};
for (const rate of [48000, 44100, 96000]) {
  const b = new JitterBuffer(48000);
  const top_up = feed(b, rate);
  top_up();
  cases[`pull ${rate / 1000} kHz -> 48 kHz`] = time(() => { top_up(); b.pull(l, r, QUANTUM); });
}
let at = 0;
cases['peer: plain copy'] = time(() => {
  l.set(src_l.subarray(at, at + QUANTUM)); r.set(src_r.subarray(at, at + QUANTUM));
  at = (at + QUANTUM) & 0x7fff;
});
let pos = 0;
const step = 44100 / 48000;
cases['peer: linear resampler'] = time(() => {
  for (let i = 0; i < QUANTUM; i++) {
    const k = Math.floor(pos), t = pos - k, m = 0xffff;
    l[i] = src_l[k & m] + t * (src_l[(k + 1) & m] - src_l[k & m]);
    r[i] = src_r[k & m] + t * (src_r[(k + 1) & m] - src_r[k & m]);
    pos += step;
    if (pos > 0x8000) pos -= 0x8000;
  }
});
const budget_ns = QUANTUM / 48000 * 1e9;
const linear = cases['peer: linear resampler'];
for (const [name, ns] of Object.entries(cases)) {
  console.log(`${name.padEnd(28)} ${ns.toFixed(0).padStart(6)} ns/quantum  ${(ns / linear).toFixed(2)}x linear  ${(100 * ns / budget_ns).toFixed(3)}% of the quantum's time`);
}
