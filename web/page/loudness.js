// Loudness and true-peak metering of a stereo stream, as engineers expect: momentary (400 ms),
// short-term (3 s) and gated integrated loudness in LUFS, loudness range in LU, and the highest
// true peak in dBTP (4x oversampled). Pure: the caller hands it the received frames; no DOM, no
// clock. Memory is fixed: the gated figures keep histograms, never the whole history.

// The windows slide in 10 ms steps, so a burst off the 100 ms grid still shows its full loudness
// in the maxima; the gated figures take every tenth step, 100 ms apart from the stream's start.
const STEPS_PER_S = 100;
const GATING_STEPS = 10;           // 100 ms between gating blocks and between short-term values
const MOMENTARY_STEPS = 40;        // 400 ms
const SHORT_TERM_STEPS = 300;      // 3 s
const ABSOLUTE_GATE = -70;         // LUFS
const RELATIVE_GATE = -10;         // LU below the absolutely gated loudness (integrated)
const LRA_RELATIVE_GATE = -20;     // LU below the absolutely gated short-term loudness
const HIST_MIN = -70, HIST_MAX = 10, HIST_STEP = 0.01; // LUFS bins of the gated figures
const HIST_BINS = Math.round((HIST_MAX - HIST_MIN) / HIST_STEP);
const OVERSAMPLE = 4;
const TP_TAPS = 16;                // per phase of the interpolator

const loudness_of = (mean_square) => (mean_square > 0 ? -0.691 + 10 * Math.log10(mean_square) : -Infinity);
const energy_of = (lufs) => 10 ** ((lufs + 0.691) / 10);

// The two biquads of the K-weighting at any rate: a high shelf (+4 dB above about 1.5 kHz, the
// head's effect) and a high-pass (the revised low-frequency B-curve). At 48 kHz they give the
// coefficients published for that rate.
export function k_weighting(rate) {
  const shelf = (() => {
    const f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
    const k = Math.tan(Math.PI * f0 / rate);
    const vh = 10 ** (gain_db / 20), vb = vh ** 0.4996667741545416;
    const a0 = 1 + k / q + k * k;
    return {
      b: [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
      a: [2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0],
    };
  })();
  const highpass = (() => {
    const f0 = 38.13547087602444, q = 0.5003270373238773;
    const k = Math.tan(Math.PI * f0 / rate);
    const a0 = 1 + k / q + k * k;
    return { b: [1, -2, 1], a: [2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0] };
  })();
  return [shelf, highpass];
}

// The 4x interpolator's taps, phase by phase: a Kaiser-windowed sinc cut off at the input's Nyquist.
function interpolator() {
  const half = TP_TAPS / 2, beta = 8;
  const i0 = (x) => { let s = 1, t = 1; for (let k = 1; k < 40; k++) { t *= (x / (2 * k)) ** 2; s += t; } return s; };
  const phases = [];
  for (let p = 0; p < OVERSAMPLE; p++) {
    const taps = new Float64Array(TP_TAPS);
    let sum = 0;
    for (let j = 0; j < TP_TAPS; j++) {
      const u = j - (half - 1) - p / OVERSAMPLE;  // distance from the output point in input samples
      const r = u / (half + 0.5);
      const w = Math.abs(r) >= 1 ? 0 : i0(beta * Math.sqrt(1 - r * r)) / i0(beta);
      taps[j] = (u === 0 ? 1 : Math.sin(Math.PI * u) / (Math.PI * u)) * w;
      sum += taps[j];
    }
    for (let j = 0; j < TP_TAPS; j++) taps[j] /= sum;
    phases.push(taps);
  }
  return phases;
}
const TP_PHASES = interpolator();

class Histogram {
  constructor() { this.count = new Float64Array(HIST_BINS); this.energy = new Float64Array(HIST_BINS); this.n = 0; }
  add(lufs, energy) {
    if (!(lufs >= HIST_MIN)) return;                  // the absolute gate
    const i = Math.min(HIST_BINS - 1, Math.floor((lufs - HIST_MIN) / HIST_STEP));
    this.count[i]++;
    this.energy[i] += energy;
    this.n++;
  }
  bin(lufs) { return Math.max(0, Math.min(HIST_BINS, Math.ceil((lufs - HIST_MIN) / HIST_STEP - 1e-9))); }
  // Mean energy and count of the blocks at or above `lufs`.
  above(lufs) {
    let e = 0, c = 0;
    for (let i = this.bin(lufs); i < HIST_BINS; i++) { e += this.energy[i]; c += this.count[i]; }
    return { energy: c ? e / c : 0, count: c };
  }
  // The loudness below which `fraction` of the blocks at or above `lufs` lie.
  percentile(lufs, fraction) {
    const from = this.bin(lufs);
    let total = 0;
    for (let i = from; i < HIST_BINS; i++) total += this.count[i];
    if (!total) return NaN;
    let seen = 0;
    for (let i = from; i < HIST_BINS; i++) {
      seen += this.count[i];
      if (seen >= fraction * total) return HIST_MIN + (i + 0.5) * HIST_STEP;
    }
    return HIST_MAX;
  }
}

export class LoudnessMeter {
  constructor(rate) {
    this.rate = rate;
    this.filters = k_weighting(rate);
    this.reset();
  }

  reset() {
    this.state = [0, 1].map(() => new Float64Array(8));    // per channel: two biquads' memories
    this.history = [0, 1].map(() => new Float64Array(TP_TAPS)); // last input samples, for true peak
    this.history_at = 0;
    this.step_sum = 0;                 // K-weighted sum of squares of the step being filled
    this.step_fill = 0;
    this.step_frames = this.frames_of_step(0);
    // The last steps' sums of squares and lengths: a step is 10 ms rounded to whole frames,
    // its ends placed on the exact 10 ms grid, so at any rate the windows last 400 ms and 3 s.
    this.sums = new Float64Array(SHORT_TERM_STEPS);
    this.lengths = new Float64Array(SHORT_TERM_STEPS);
    this.steps_seen = 0;
    this.gating = new Histogram();     // 400 ms blocks, 75 % overlap
    this.short_terms = new Histogram(); // 3 s blocks at 10 Hz
    this.frames = 0;
    this.reset_maxima();
  }

  // Clears the held maxima: momentary, short-term and the true peak, which is a held maximum
  // too, so one Reset starts all three afresh. Integrated loudness and LRA go on untouched.
  reset_maxima() {
    this.peak = 0;                     // highest true peak, linear
    this.max_momentary = -Infinity;
    this.max_short_term = -Infinity;
  }

  frames_of_step(i) {
    return Math.round((i + 1) * this.rate / STEPS_PER_S) - Math.round(i * this.rate / STEPS_PER_S);
  }

  // Appends interleaved stereo frames.
  push(x, frames) {
    const [s1, s2] = this.filters;
    for (let k = 0; k < frames; k++) {
      let sq = 0;
      const at = this.history_at;
      for (let c = 0; c < 2; c++) {
        let v = x[2 * k + c];
        if (!Number.isFinite(v)) v = 0;
        const m = this.state[c];
        // Direct form I, shelf then high-pass.
        const y1 = s1.b[0] * v + s1.b[1] * m[0] + s1.b[2] * m[1] - s1.a[0] * m[2] - s1.a[1] * m[3];
        m[1] = m[0]; m[0] = v; m[3] = m[2]; m[2] = y1;
        const y2 = y1 - 2 * m[4] + m[5] - s2.a[0] * m[6] - s2.a[1] * m[7];
        m[5] = m[4]; m[4] = y1; m[7] = m[6]; m[6] = y2;
        sq += y2 * y2;
        this.history[c][at] = v;
      }
      this.history_at = (at + 1) % TP_TAPS;
      this.true_peak_step();
      this.step_sum += sq;
      if (++this.step_fill === this.step_frames) this.end_step();
    }
    this.frames += frames;
  }

  // The interpolated values between the last samples, every phase, both channels.
  true_peak_step() {
    const h0 = this.history_at;
    for (let c = 0; c < 2; c++) {
      const h = this.history[c];
      for (let p = 0; p < OVERSAMPLE; p++) {
        const taps = TP_PHASES[p];
        let acc = 0;
        for (let j = 0; j < TP_TAPS; j++) acc += taps[j] * h[(h0 + j) % TP_TAPS];
        const a = acc < 0 ? -acc : acc;
        if (a > this.peak) this.peak = a;
      }
    }
  }

  end_step() {
    const i = this.steps_seen % SHORT_TERM_STEPS;
    this.sums[i] = this.step_sum;
    this.lengths[i] = this.step_frames;
    this.steps_seen++;
    this.step_sum = 0;
    this.step_fill = 0;
    this.step_frames = this.frames_of_step(this.steps_seen);
    const gate_step = this.steps_seen % GATING_STEPS === 0;
    if (this.steps_seen >= MOMENTARY_STEPS) {
      const e = this.mean_of_last(MOMENTARY_STEPS);
      const l = loudness_of(e);
      if (l > this.max_momentary) this.max_momentary = l;
      if (gate_step) this.gating.add(l, e);
    }
    if (this.steps_seen >= SHORT_TERM_STEPS) {
      const e = this.mean_of_last(SHORT_TERM_STEPS);
      const l = loudness_of(e);
      if (l > this.max_short_term) this.max_short_term = l;
      if (gate_step) this.short_terms.add(l, e);
    }
  }

  // Mean square of the last n steps. Summed afresh each time (340 additions per 10 ms) rather
  // than kept as a running sum, so a loud passage leaves no rounding residue in a quiet one.
  mean_of_last(n) {
    let s = 0, f = 0;
    for (let i = 1; i <= n; i++) {
      const j = (this.steps_seen - i) % SHORT_TERM_STEPS;
      s += this.sums[j];
      f += this.lengths[j];
    }
    return s / f;
  }

  // The figures now: LUFS, LU and dBTP; -Infinity (or NaN for LRA) until there is enough audio.
  // momentary and short_term are those of the last 10 ms step; max_momentary (momentary_max is
  // its older name), max_short_term and true_peak are the highest since reset_maxima().
  readings() {
    const momentary = this.steps_seen >= MOMENTARY_STEPS ? loudness_of(this.mean_of_last(MOMENTARY_STEPS)) : -Infinity;
    const short_term = this.steps_seen >= SHORT_TERM_STEPS ? loudness_of(this.mean_of_last(SHORT_TERM_STEPS)) : -Infinity;
    let integrated = -Infinity;
    const gated = this.gating.above(ABSOLUTE_GATE);
    if (gated.count) {
      const relative = loudness_of(gated.energy) + RELATIVE_GATE;
      const kept = this.gating.above(relative);
      if (kept.count) integrated = loudness_of(kept.energy);
    }
    let lra = NaN;
    const st = this.short_terms.above(ABSOLUTE_GATE);
    if (st.count) {
      const relative = loudness_of(st.energy) + LRA_RELATIVE_GATE;
      lra = this.short_terms.percentile(relative, 0.95) - this.short_terms.percentile(relative, 0.10);
    }
    const true_peak = this.peak > 0 ? 20 * Math.log10(this.peak) : -Infinity;
    return {
      momentary, short_term, integrated, lra, true_peak,
      max_momentary: this.max_momentary, max_short_term: this.max_short_term, momentary_max: this.max_momentary,
      seconds: this.frames / this.rate,
    };
  }
}

export { energy_of };
