// The loudness meter against test signals made here from the published descriptions of the
// loudness-meter test sets (stationary sines, gating, loudness range, true peak) and the
// BS.1770 reference figures, within the tolerances those documents give.
import test from 'node:test';
import assert from 'node:assert/strict';
import { LoudnessMeter, k_weighting } from '../../web/page/loudness.js';

// Interleaved stereo: a sine at `dbfs` peak level on both channels (or only the left).
function sine(rate, seconds, hz, dbfs, { phase_deg = 0, left_only = false } = {}) {
  const n = Math.round(rate * seconds), x = new Float32Array(2 * n);
  const a = 10 ** (dbfs / 20), ph = phase_deg * Math.PI / 180;
  for (let k = 0; k < n; k++) {
    const v = a * Math.sin(2 * Math.PI * hz * k / rate + ph);
    x[2 * k] = v;
    x[2 * k + 1] = left_only ? 0 : v;
  }
  return x;
}

// Feeds the parts ([seconds, dBFS] of a 1 kHz sine) in packets as the page receives them.
function measure(rate, parts, hz = 1000) {
  const m = new LoudnessMeter(rate);
  for (const [seconds, dbfs] of parts) {
    const x = sine(rate, seconds, hz, dbfs);
    for (let at = 0; at < x.length / 2; at += 512) {
      const n = Math.min(512, x.length / 2 - at);
      m.push(x.subarray(2 * at, 2 * (at + n)), n);
    }
  }
  return m;
}

test('K-weighting at 48 kHz has the published coefficients', () => {
  const [shelf, hp] = k_weighting(48000);
  const near = (got, want) => got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-8, `${v} vs ${want[i]}`));
  near(shelf.b, [1.53512485958697, -2.69169618940638, 1.19839281085285]);
  near(shelf.a, [-1.69065929318241, 0.73248077421585]);
  near(hp.a, [-1.99004745483398, 0.99007225036621]);
});

test('a 0 dBFS 1 kHz sine on one channel reads -3.01 LUFS', () => {
  for (const rate of [44100, 48000, 96000]) {
    const m = new LoudnessMeter(rate);
    m.push(sine(rate, 5, 1000, 0, { left_only: true }), rate * 5);
    const r = m.readings();
    for (const k of ['momentary', 'short_term', 'integrated']) assert.ok(Math.abs(r[k] + 3.01) < 0.05, `${rate} Hz ${k} ${r[k]}`);
  }
});

test('stationary sines and gating: integrated, momentary and short-term within ±0.1 LU', () => {
  const cases = [
    ['-23 dBFS for 20 s', [[20, -23]], -23],
    ['-33 dBFS for 20 s', [[20, -33]], -33],
    ['-36, -23, -36 dBFS (10, 60, 10 s): the relative gate', [[10, -36], [60, -23], [10, -36]], -23],
    ['-72, -36, -23, -36, -72 dBFS (10, 10, 60, 10, 10 s): both gates', [[10, -72], [10, -36], [60, -23], [10, -36], [10, -72]], -23],
    ['-26, -20, -26 dBFS (20, 20.1, 20 s)', [[20, -26], [20.1, -20], [20, -26]], -23],
  ];
  for (const [name, parts, want] of cases) {
    const r = measure(48000, parts).readings();
    assert.ok(Math.abs(r.integrated - want) <= 0.1, `${name}: integrated ${r.integrated.toFixed(3)} LUFS`);
    if (parts.length === 1) {
      assert.ok(Math.abs(r.momentary - want) <= 0.1, `${name}: momentary ${r.momentary}`);
      assert.ok(Math.abs(r.short_term - want) <= 0.1, `${name}: short-term ${r.short_term}`);
    }
  }
  // At another rate the filters follow it.
  const r = measure(44100, [[20, -23]]).readings();
  assert.ok(Math.abs(r.integrated + 23) <= 0.1, `44.1 kHz: ${r.integrated}`);
});

// Silence, then a -23 dBFS 1 kHz burst of `burst_s` starting `offset_s` in, then 3 s of silence, fed in
// packets of `packet` frames.
function burst(rate, offset_s, burst_s, packet) {
  const n = Math.round(rate * (offset_s + burst_s + 3)), x = new Float32Array(2 * n);
  const from = Math.round(rate * offset_s), tone = sine(rate, burst_s, 1000, -23);
  x.set(tone, 2 * from);
  const m = new LoudnessMeter(rate);
  for (let at = 0; at < n; at += packet) {
    const f = Math.min(packet, n - at);
    m.push(x.subarray(2 * at, 2 * (at + f)), f);
  }
  return m.readings();
}

test('maximum momentary and short-term loudness of a burst off the 100 ms grid within ±0.1 LU', () => {
  // A 400 ms burst is one momentary window and a 3 s burst one short-term window: the maximum
  // is the burst's own loudness only if a window ever lines up with it, wherever it starts.
  // 55 ms lies midway between two 10 ms steps, the worst place for the window to miss.
  const cases = [
    // rate, packet frames, start of the burst (s)
    [44100, 333, 1.05],
    [44100, 1, 1.055],
    [48000, 128, 1.05],
    [48000, 127, 1.055],
    [96000, 1001, 1.05],
    [96000, 4096, 1.055],
  ];
  for (const [rate, packet, offset] of cases) {
    const name = `${rate} Hz in packets of ${packet}, burst at ${offset} s`;
    const m = burst(rate, offset, 0.4, packet);
    assert.ok(Math.abs(m.max_momentary + 23) <= 0.1, `${name}: max momentary ${m.max_momentary.toFixed(3)} LUFS`);
    assert.equal(m.momentary_max, m.max_momentary, `${name}: the older name reads the same`);
    assert.ok(m.momentary < -60, `${name}: after the burst the momentary reading falls (${m.momentary})`);
    const s = burst(rate, offset, 3, packet);
    assert.ok(Math.abs(s.max_short_term + 23) <= 0.1, `${name}: max short-term ${s.max_short_term.toFixed(3)} LUFS`);
    // The short-term window is longer than the 400 ms one only catches less of.
    assert.ok(Math.abs(s.max_momentary + 23) <= 0.1, `${name}: max momentary of the long burst ${s.max_momentary.toFixed(3)}`);
    assert.ok(Math.abs(m.max_short_term - (-23 + 10 * Math.log10(0.4 / 3))) <= 0.1,
      `${name}: a 400 ms burst in a 3 s window reads 8.75 LU below it: ${m.max_short_term.toFixed(3)}`);
  }
});

test('reset_maxima starts the maxima and the true peak afresh, integrated and LRA go on', () => {
  const m = new LoudnessMeter(48000);
  let r = m.readings();
  assert.deepEqual([r.max_momentary, r.max_short_term], [-Infinity, -Infinity], 'nothing measured yet');
  for (const [seconds, dbfs] of [[10, -20], [10, -30]]) m.push(sine(48000, seconds, 1000, dbfs), 48000 * seconds);
  const before = m.readings();
  assert.ok(Math.abs(before.max_momentary + 20) < 0.1 && Math.abs(before.max_short_term + 20) < 0.1, 'the loud part held');
  m.reset_maxima();
  r = m.readings();
  assert.deepEqual([r.max_momentary, r.max_short_term, r.true_peak], [-Infinity, -Infinity, -Infinity]);
  assert.equal(r.integrated, before.integrated);
  assert.equal(r.lra, before.lra);
  assert.equal(r.momentary, before.momentary, 'the current reading is not a maximum');
  m.push(sine(48000, 4, 1000, -30), 48000 * 4);
  r = m.readings();
  assert.ok(Math.abs(r.max_momentary + 30) < 0.1 && Math.abs(r.max_short_term + 30) < 0.1,
    `measured again from the quiet part: ${r.max_momentary}, ${r.max_short_term}`);
  assert.ok(Math.abs(r.true_peak + 30) < 0.2, `true peak ${r.true_peak}`);
});

test('loudness range of stepped sines within ±1 LU', () => {
  const cases = [
    [[[20, -20], [20, -30]], 10],
    [[[20, -20], [20, -15]], 5],
    [[[20, -40], [20, -20]], 20],
    [[[20, -50], [20, -35], [20, -20], [20, -35], [20, -50]], 15],
  ];
  for (const [parts, want] of cases) {
    const r = measure(48000, parts).readings();
    assert.ok(Math.abs(r.lra - want) <= 1, `${JSON.stringify(parts)}: LRA ${r.lra.toFixed(2)} LU`);
  }
});

test('true peak: inter-sample peaks found within +0.2/-0.4 dB', () => {
  // Sines whose samples miss their crests: the peak between samples is what counts.
  const cases = [
    ['fs/4 at 0°', 12000, 0, -6],
    ['fs/4 at 45° (samples at -9 dBFS)', 12000, 45, -6],
    ['fs/6 at 60°', 8000, 60, -6],
    ['fs/8 at 67.5°', 6000, 67.5, -6],
    ['fs/4 at 45°, near full scale', 12000, 45, 0],
  ];
  for (const [name, hz, phase_deg, want] of cases) {
    const m = new LoudnessMeter(48000);
    const x = sine(48000, 1, hz, want, { phase_deg });
    // A 20 ms fade-in: a sine switched on mid-cycle is a step, whose ringing between samples
    // is a true peak of its own; the steady tone is what is measured here.
    for (let k = 0; k < 960; k++) { const g = 0.5 - 0.5 * Math.cos(Math.PI * k / 960); x[2 * k] *= g; x[2 * k + 1] *= g; }
    m.push(x, 48000);
    const sample_peak = 20 * Math.log10(Math.max(...x.map(Math.abs)));
    const tp = m.readings().true_peak;
    assert.ok(tp <= want + 0.2 && tp >= want - 0.4, `${name}: ${tp.toFixed(2)} dBTP (sample peak ${sample_peak.toFixed(2)})`);
  }
});

test('reset forgets everything; silence and bad samples read as nothing, not as a number', () => {
  const m = measure(48000, [[5, -20]]);
  assert.ok(m.readings().integrated > -21);
  m.reset();
  const r = m.readings();
  assert.deepEqual([r.momentary, r.short_term, r.integrated, r.true_peak, r.max_momentary, r.max_short_term], Array(6).fill(-Infinity));
  assert.ok(Number.isNaN(r.lra));
  const bad = new Float32Array(2 * 48000).fill(NaN);
  m.push(bad, 48000);
  m.push(new Float32Array(2 * 48000), 48000);
  const after = m.readings();
  assert.equal(after.integrated, -Infinity, 'below the absolute gate');
  assert.equal(after.true_peak, -Infinity);
});
