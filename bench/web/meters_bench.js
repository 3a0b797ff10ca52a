#!/usr/bin/env node
// What the receiver page's meters cost on its main thread: LoudnessMeter.push of one 10 ms packet
// at 48 kHz and 96 kHz, against a bare sum of squares of the same packet as the peer; and
// log_spectrum of one display frame (SPECTRUM_FFT_SIZE points, and the 4096 the page drew from
// before), against the bare FFT of the same block as the peer.
// Prints µs per call and the ratios; never run by the tests.
import { LoudnessMeter } from '../../web/page/loudness.js';
import { fft, log_spectrum, SPECTRUM_FFT_SIZE, SPECTRUM_BANDS } from '../../web/page/stereo.js';

const REPEATS = 5;

function time(rounds, fn) {
  let best = Infinity;
  for (let r = 0; r < REPEATS; r++) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < rounds; i++) fn();
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / rounds / 1000);
  }
  return best;
}

let sink = 0;
for (const rate of [48000, 96000]) {
  const frames = rate / 100, x = new Float32Array(2 * frames).map((_, k) => 0.3 * Math.sin(k * 0.01));
  const m = new LoudnessMeter(rate);
  const meter = time(2000, () => m.push(x, frames));
  const peer = time(2000, () => { let s = 0; for (let k = 0; k < 2 * frames; k++) s += x[k] * x[k]; sink += s; });
  console.log(`loudness push, ${frames} frames at ${rate} Hz: ${meter.toFixed(1)} µs (${(meter / 10000 * 100).toFixed(2)} % of the packet's 10 ms); sum of squares ${peer.toFixed(2)} µs; ratio ${(meter / peer).toFixed(0)}`);
}
for (const n of [4096, SPECTRUM_FFT_SIZE]) {
  const x = new Float32Array(n).map(() => Math.random() - 0.5), out = new Float64Array(SPECTRUM_BANDS);
  const re = new Float64Array(n), im = new Float64Array(n);
  const spectrum = time(200, () => log_spectrum(x, 48000, SPECTRUM_BANDS, out));
  const peer = time(200, () => { re.set(x); im.fill(0); fft(re, im); });
  console.log(`log_spectrum, ${n} points: ${spectrum.toFixed(0)} µs per display frame; bare FFT ${peer.toFixed(0)} µs; ratio ${(spectrum / peer).toFixed(2)}`);
}
if (sink === 42) console.log('');
