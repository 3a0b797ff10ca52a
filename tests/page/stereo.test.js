// The stereo view's arithmetic: correlation of known channel pairs, and the spectrum of sines,
// of pink noise and of a DC offset.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  correlation, CorrelationMeter, CORRELATION_SECONDS, fft, log_spectrum, band_of, band_edge_hz, band_centre_hz,
  SPECTRUM_FFT_SIZE, SPECTRUM_BANDS,
} from '../../web/page/stereo.js';

// A seeded generator in [0, 1): the noise is the same on every run.
function random(seed) {
  return () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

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

// Interleaved stereo of `seconds` from left(k) and right(k, left).
function stereo(rate, seconds, left, right) {
  const n = Math.round(rate * seconds), x = new Float32Array(2 * n);
  for (let k = 0; k < n; k++) { x[2 * k] = left(k); x[2 * k + 1] = right(k, x[2 * k]); }
  return x;
}

test('correlation meter: +1 mono, -1 inverted, about 0 unrelated, 0 for silence and after reset', () => {
  const rnd = random(3), noise = () => rnd() - 0.5, other = random(4);
  for (const [name, right, want, tol] of [
    ['mono', (k, l) => l, 1, 1e-9],
    ['inverted', (k, l) => -l, -1, 1e-9],
    ['mono at half the level', (k, l) => l / 2, 1, 1e-9],
    ['unrelated', () => other() - 0.5, 0, 0.05],
    ['one channel silent', () => 0, 0, 0],
  ]) {
    const m = new CorrelationMeter(48000);
    const x = stereo(48000, 2, noise, right);
    for (let at = 0; at < x.length / 2; at += 333) m.push(x.subarray(2 * at), Math.min(333, x.length / 2 - at));
    assert.ok(Math.abs(m.value() - want) <= tol, `${name}: ${m.value()}`);
    m.reset();
    assert.equal(m.value(), 0, `${name}: after reset`);
  }
  const m = new CorrelationMeter(48000);
  m.push(stereo(48000, 1, noise, (k, l) => l), 48000);
  m.push(new Float32Array([NaN, 0.5, Infinity, -0.5]), 2);
  assert.ok(Math.abs(m.value() - 1) < 1e-9, `a bad sample leaves the reading alone: ${m.value()}`);
  m.push(new Float32Array(2 * 48000 * 30), 48000 * 30);
  assert.equal(m.value(), 0, 'long silence reads 0');
});

test('correlation meter: after a swing from mono to inverted it crosses 0 at the sample the time constant gives', () => {
  for (const rate of [44100, 48000, 96000]) {
    const m = new CorrelationMeter(rate);
    // Equal-magnitude samples of random sign keep each channel's power constant, so only the
    // product's sign steps: the reading is 2 d^n - 1 after n inverted samples, d = e^(-1/(T rate)).
    const rnd = random(rate), sign = () => (rnd() < 0.5 ? -0.25 : 0.25);
    m.push(stereo(rate, 20, sign, (k, l) => l), rate * 20);
    assert.ok(Math.abs(m.value() - 1) < 1e-9);
    const want = Math.ceil(CORRELATION_SECONDS * rate * Math.LN2);
    const frame = new Float32Array(2);
    let n = 0;
    while (m.value() >= 0 && n < rate) {
      frame[0] = sign(); frame[1] = -frame[0];
      m.push(frame, 1);
      n++;
    }
    assert.equal(n, want, `${rate} Hz: crossed 0 after ${n} samples (${(n / rate * 1000).toFixed(1)} ms)`);
    const rest = Math.round(rate * 3 * CORRELATION_SECONDS) - n;
    m.push(stereo(rate, rest / rate, sign, (k, l) => -l), rest);
    assert.ok(Math.abs(m.value() - (2 * Math.exp(-3) - 1)) < 1e-3, `${rate} Hz: -0.9 after three time constants: ${m.value()}`);
  }
});

const db_sum = (bands) => 10 * Math.log10(bands.reduce((s, d) => s + 10 ** (d / 10), 0));
const sine_block = (n, rate, parts) => Float32Array.from({ length: n },
  (_, i) => parts.reduce((s, [hz, db]) => s + 10 ** (db / 20) * Math.sin(2 * Math.PI * hz * i / rate + 0.3), 0));

test('spectrum: a sine reads its peak level in its band, 0 dB at full scale, wherever it lies between bins', () => {
  for (const rate of [44100, 48000, 96000]) {
    const bin = rate / SPECTRUM_FFT_SIZE;
    for (let i = 0; i < SPECTRUM_BANDS; i++) {
      const hz = band_centre_hz(i, rate);
      // Where the window's main lobe (2 bins either side) fits between the band's edges.
      if (hz - band_edge_hz(i, rate) < 2 * bin || band_edge_hz(i + 1, rate) - hz < 2 * bin || i % 3) continue;
      for (const db of [0, -20]) {
        const bands = log_spectrum(sine_block(SPECTRUM_FFT_SIZE, rate, [[hz, db]]), rate);
        assert.ok(Math.abs(bands[i] - db) < 0.05, `${rate} Hz, ${hz.toFixed(1)} Hz at ${db} dBFS reads ${bands[i].toFixed(2)} dB`);
        const far = band_of(hz < 2000 ? 15000 : 50, rate, SPECTRUM_BANDS);
        assert.ok(bands[far] < db - 80, `${rate} Hz, ${hz.toFixed(1)} Hz: far band ${bands[far].toFixed(1)} dB`);
      }
    }
    // Anywhere, also astride two bands or between bins, the bands' powers add up to its level.
    for (const hz of [60.3, 100, 440, 1234.5, 9999.9, 0.4 * rate]) {
      const total = db_sum(log_spectrum(sine_block(SPECTRUM_FFT_SIZE, rate, [[hz, -6]]), rate));
      assert.ok(Math.abs(total + 6) < 0.05, `${rate} Hz: a -6 dBFS sine at ${hz} Hz adds up to ${total.toFixed(2)} dB`);
    }
  }
});

test('spectrum: 440 Hz and 660 Hz show as two peaks with a dip between them', () => {
  for (const rate of [44100, 48000, 96000, 192000]) {
    const bands = log_spectrum(sine_block(SPECTRUM_FFT_SIZE, rate, [[440, -6], [660, -6]]), rate);
    const peak_near = (hz) => {
      const at = band_of(hz, rate, SPECTRUM_BANDS);
      return [at - 1, at, at + 1].reduce((a, b) => (bands[b] > bands[a] ? b : a));
    };
    const a = peak_near(440), b = peak_near(660);
    const between = Math.max(...bands.slice(a + 1, b));
    assert.ok(b - a >= 2 && between < Math.min(bands[a], bands[b]) - 20,
      `${rate} Hz: peaks in bands ${a} (${bands[a].toFixed(1)} dB) and ${b} (${bands[b].toFixed(1)} dB), ${between.toFixed(1)} dB between`);
  }
});

// Pink noise: every line of a long periodic block at 1/f power with a random phase, made by an
// inverse FFT, so that its spectrum is pink down to a fraction of a display bin.
function pink(length, rnd) {
  const re = new Float64Array(length), im = new Float64Array(length);
  for (let k = 1; k < length / 2; k++) {
    const a = 1 / Math.sqrt(k), phase = 2 * Math.PI * rnd();
    re[k] = re[length - k] = a * Math.cos(phase);
    im[k] = a * Math.sin(phase);
    im[length - k] = -im[k];
  }
  fft(re, im);
  let ms = 0;
  for (let i = 0; i < length; i++) ms += re[i] * re[i];
  const gain = 0.1 / Math.sqrt(ms / length);
  return Float32Array.from(re, (v) => v * gain);
}

test('spectrum: pink noise reads flat, within ±0.5 dB per octave, and no band is empty', () => {
  // The block the page showed before (4096) and the view's own size; 192 kHz puts 20 Hz below
  // the second bin, where the bands take the slope of the bins above.
  for (const [rate, n] of [[44100, SPECTRUM_FFT_SIZE], [48000, SPECTRUM_FFT_SIZE], [96000, SPECTRUM_FFT_SIZE],
    [192000, SPECTRUM_FFT_SIZE], [48000, 4096], [96000, 4096]]) {
    const name = `${rate} Hz, ${n} points`;
    const rnd = random(rate + n), power = new Float64Array(SPECTRUM_BANDS), out = new Float64Array(SPECTRUM_BANDS);
    // Averaged over the 127 half-overlapping blocks of a long stretch: the figure is the
    // meter's, not one block's chance.
    const x = pink(64 * n, rnd);
    let frames = 0;
    for (let at = 0; at + n <= x.length; at += n / 2, frames++) {
      log_spectrum(x.subarray(at, at + n), rate, SPECTRUM_BANDS, out).forEach((d, i) => { power[i] += 10 ** (d / 10); });
    }
    const db = Array.from(power, (p) => 10 * Math.log10(p / frames));
    const mean = db.reduce((a, b) => a + b) / db.length;
    db.forEach((d, i) => assert.ok(Math.abs(d - mean) < 1.5, `${name}: band ${i} reads ${d.toFixed(2)} dB, the mean ${mean.toFixed(2)}`));
    const octaves = [];
    db.forEach((d, i) => { (octaves[Math.floor(Math.log2(band_centre_hz(i, rate) / 20))] ||= []).push(10 ** (d / 10)); });
    const levels = octaves.map((o) => 10 * Math.log10(o.reduce((a, b) => a + b) / o.length));
    for (let o = 1; o < levels.length; o++) {
      const step = levels[o] - levels[o - 1];
      assert.ok(Math.abs(step) <= 0.5, `${name}: from the octave at ${20 << (o - 1)} Hz to the next ${step.toFixed(2)} dB`);
    }
  }
});

test('spectrum: a DC offset stays off the axis, which starts at 20 Hz', () => {
  for (const [rate, n] of [[48000, SPECTRUM_FFT_SIZE], [192000, SPECTRUM_FFT_SIZE], [96000, 4096]]) {
    const x = sine_block(n, rate, [[1000, -40]]).map((v) => v + 0.5);
    const bands = log_spectrum(x, rate);
    assert.ok(Math.max(...bands.slice(0, 3)) < -100, `${rate} Hz, ${n} points: the lowest bands read ${bands.slice(0, 3).map((d) => d.toFixed(1))}`);
    assert.ok(Math.abs(bands[band_of(1000, rate, SPECTRUM_BANDS)] + 40) < 1);
  }
});

test('spectrum: bad samples count as silence, and silence reads low, never as no number', () => {
  const x = sine_block(SPECTRUM_FFT_SIZE, 48000, [[1000, -6]]);
  x[100] = NaN; x[200] = Infinity; x[300] = -Infinity;
  const bands = log_spectrum(x, 48000);
  assert.ok(bands.every(Number.isFinite), 'every band a number');
  assert.ok(Math.abs(bands[band_of(1000, 48000, SPECTRUM_BANDS)] + 6) < 0.1, 'the sine still reads its level');
  const quiet = log_spectrum(new Float32Array(SPECTRUM_FFT_SIZE), 48000);
  assert.ok(quiet.every((d) => d === -240), `silence: ${quiet[0]}`);
});

test('spectrum axis: the edges run from 20 Hz to the Nyquist frequency, each centre inside its band', () => {
  for (const rate of [44100, 48000, 96000]) {
    assert.ok(Math.abs(band_edge_hz(0, rate) - 20) < 1e-9);
    assert.ok(Math.abs(band_edge_hz(SPECTRUM_BANDS, rate) - rate / 2) < 1e-6);
    for (let i = 0; i < SPECTRUM_BANDS; i++) assert.equal(band_of(band_centre_hz(i, rate), rate, SPECTRUM_BANDS), i);
  }
});
