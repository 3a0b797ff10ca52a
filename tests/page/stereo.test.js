// The stereo view's arithmetic: correlation of known channel pairs and the spectrum of sines.
import test from 'node:test';
import assert from 'node:assert/strict';
import { correlation, log_spectrum, band_of } from '../../web/page/stereo.js';

test('phase correlation: +1 mono, -1 inverted, about 0 for unrelated channels, 0 for silence', () => {
  const n = 48000;
  const sums = (l, r) => {
    let lr = 0, ll = 0, rr = 0;
    for (let i = 0; i < n; i++) { lr += l(i) * r(i); ll += l(i) ** 2; rr += r(i) ** 2; }
    return correlation(lr, ll, rr);
  };
  const s = (hz) => (i) => Math.sin(2 * Math.PI * hz * i / 48000);
  for (const [name, l, r, want, tol] of [
    ['mono', s(440), s(440), 1, 1e-9],
    ['inverted', s(440), (i) => -s(440)(i), -1, 1e-9],
    ['quarter-cycle apart', s(1000), (i) => Math.cos(2 * Math.PI * 1000 * i / 48000), 0, 1e-3],
    ['different tones', s(440), s(1234), 0, 1e-2],
    ['silence', () => 0, () => 0, 0, 0],
  ]) assert.ok(Math.abs(sums(l, r) - want) <= tol, name);
});

test('spectrum: a sine peaks in its own band at its level, the far bands stay low', () => {
  for (const [hz, db] of [[100, -6], [1000, 0], [10000, -20]]) {
    const x = new Float32Array(4096);
    for (let i = 0; i < x.length; i++) x[i] = 10 ** (db / 20) * Math.sin(2 * Math.PI * hz * i / 48000);
    const bands = log_spectrum(x, 48000, 64);
    const at = band_of(hz, 48000, 64);
    const peak = Math.max(...bands);
    // The FFT's bins are wider than the lowest bands: the peak lands at most two bands off.
    assert.ok(Math.abs(bands.indexOf(peak) - at) <= 2, `${hz} Hz peaks in band ${bands.indexOf(peak)}, not near ${at}`);
    // Between two bins a Hann window loses up to 1.42 dB.
    assert.ok(peak <= db + 0.1 && peak > db - 1.5, `${hz} Hz reads ${peak.toFixed(1)} dB`);
    const far = band_of(hz < 2000 ? 15000 : 50, 48000, 64);
    assert.ok(bands[far] < db - 60, `far band ${bands[far].toFixed(1)} dB`);
  }
});
