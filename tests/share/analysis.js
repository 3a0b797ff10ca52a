// Measures a captured tone: the best-fitting sine near a nominal frequency (the chain may run a
// hair off the nominal rate), its amplitude and the SNR of what is left over. Pure.

// Least-squares a·sin + b·cos + c at `hz` over x[at], x[at+step], ...; returns {amp, residual_ms}.
function fit_at(x, rate, hz, channel, frames) {
  let ss = 0, cc = 0, sc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0, xx = 0;
  const w = 2 * Math.PI * hz / rate;
  for (let k = 0; k < frames; k++) {
    const v = x[2 * k + channel], s = Math.sin(w * k), c = Math.cos(w * k);
    ss += s * s; cc += c * c; sc += s * c; s1 += s; c1 += c; xs += v * s; xc += v * c; x1 += v; xx += v * v;
  }
  // Solve the 3×3 normal equations by Cramer's rule.
  const m = [[ss, sc, s1], [sc, cc, c1], [s1, c1, frames]], r = [xs, xc, x1];
  const det3 = (a) => a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
    + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  const d = det3(m);
  const col = (i) => m.map((row, j) => row.map((v, k) => (k === i ? r[j] : v)));
  const [a, b, c] = [0, 1, 2].map((i) => det3(col(i)) / d);
  const explained = a * xs + b * xc + c * x1;
  return { amp: Math.hypot(a, b), residual_ms: Math.max(0, xx - explained) / frames };
}

// The sine near `hz` (within ±0.5 %) that fits channel `channel` of interleaved `x` best.
export function fit_sine(x, rate, hz, channel) {
  const frames = x.length / 2;
  let lo = hz * 0.995, hi = hz * 1.005, best = null;
  for (let round = 0; round < 4; round++) {
    const step = (hi - lo) / 40;
    for (let f = lo; f <= hi + step / 2; f += step) {
      const r = fit_at(x, rate, f, channel, frames);
      if (!best || r.residual_ms < best.residual_ms) best = { ...r, hz: f };
    }
    lo = best.hz - step; hi = best.hz + step;
  }
  const signal = best.amp * best.amp / 2;
  return { hz: best.hz, amp: best.amp, snr_db: 10 * Math.log10(signal / Math.max(best.residual_ms, 1e-20)) };
}

// The amplitude of exactly `hz` in channel `channel`: how much of a tone leaks where it should not.
export function amplitude_at(x, rate, hz, channel) { return fit_at(x, rate, hz, channel, x.length / 2).amp; }

// Two tones, `left_hz` on the left and `right_hz` on the right of interleaved `x`, judged in
// `count` windows of 0.1 s by the median one (ranked by its worse side's SNR): a dropout of a busy
// machine's player (or of the page's main-thread meter that a capture goes through) spoils a few
// windows, a fault of the chain spoils them all. Each window also measures each tone where the
// other side's tone is, at the pace the chain ran at (from the fits). Returns the median window
// and every window's SNRs (left/right) as text.
export function median_window(x, rate, left_hz, right_hz, count = 40) {
  const windows = [], span = Math.round(rate * 0.1);
  for (let w = 0; w < count; w++) {
    const part = x.subarray(2 * w * span, 2 * (w + 1) * span);
    const l = fit_sine(part, rate, left_hz, 0), r = fit_sine(part, rate, right_hz, 1);
    windows.push({ l, r, l_in_r: amplitude_at(part, rate, l.hz, 1), r_in_l: amplitude_at(part, rate, r.hz, 0) });
  }
  const snrs = windows.map((w) => `${w.l.snr_db.toFixed(0)}/${w.r.snr_db.toFixed(0)}`).join(' ');
  windows.sort((a, b) => Math.min(a.l.snr_db, a.r.snr_db) - Math.min(b.l.snr_db, b.r.snr_db));
  return { ...windows[count >> 1], snrs };
}

// Two tones, one per channel, for the source.
export function two_tones(frames, rate, [hz_l, amp_l], [hz_r, amp_r]) {
  const s = new Float32Array(frames * 2);
  for (let k = 0; k < frames; k++) {
    s[2 * k] = amp_l * Math.sin(2 * Math.PI * hz_l * k / rate);
    s[2 * k + 1] = amp_r * Math.sin(2 * Math.PI * hz_r * k / rate);
  }
  return s;
}

export const db = (v) => 20 * Math.log10(v);
