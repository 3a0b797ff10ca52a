// The stereo view's arithmetic: phase correlation of the two channels and a magnitude spectrum
// on a log-frequency axis. No DOM, no clock: arrays in, numbers out.

// Pearson correlation of left and right over what was summed: +1 mono, 0 unrelated, -1 one
// channel inverted. 0 for silence (nothing to compare).
export function correlation(sum_lr, sum_ll, sum_rr) {
  const d = Math.sqrt(sum_ll * sum_rr);
  return d > 1e-20 ? Math.max(-1, Math.min(1, sum_lr / d)) : 0;
}

// The correlation meter's time constant: long enough that the reading does not flicker.
export const CORRELATION_SECONDS = 0.3;

// Phase correlation as a meter shows it: the channels' products are integrated exponentially
// with time constant `seconds` at the stream's rate, so after a swing from +1 to -1 the reading
// crosses 0 after seconds * ln 2 (208 ms) and passes -0.9 after 3 * seconds. Fixed memory.
export class CorrelationMeter {
  constructor(rate, seconds = CORRELATION_SECONDS) {
    this.rate = rate;
    this.decay = Math.exp(-1 / (seconds * rate));
    this.reset();
  }

  reset() { this.lr = 0; this.ll = 0; this.rr = 0; }

  // Appends interleaved stereo frames; a frame with a bad sample counts as silence.
  push(x, frames) {
    const d = this.decay;
    let lr = this.lr, ll = this.ll, rr = this.rr;
    for (let k = 0; k < frames; k++) {
      let l = x[2 * k], r = x[2 * k + 1];
      if (!Number.isFinite(l) || !Number.isFinite(r)) l = r = 0;
      lr = d * lr + l * r;
      ll = d * ll + l * l;
      rr = d * rr + r * r;
    }
    // Long silence decays to nothing, not into subnormal numbers, which are slow to compute.
    if (ll + rr < 1e-30) lr = ll = rr = 0;
    this.lr = lr; this.ll = ll; this.rr = rr;
  }

  // In [-1, +1]; 0 for silence.
  value() { return correlation(this.lr, this.ll, this.rr); }
}

// In-place radix-2 FFT of re/im (length a power of two).
export function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const ang = -2 * Math.PI / len, wr = Math.cos(ang), wi = Math.sin(ang);
    for (let i = 0; i < n; i += len) {
      let cr = 1, ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const a = i + k, b = a + len / 2;
        const tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
        const ncr = cr * wr - ci * wi; ci = cr * wi + ci * wr; cr = ncr;
      }
    }
  }
}

// The spectrum view's resolution: 16384 points (341 ms at 48 kHz, bins 2.9 Hz apart) make every
// band but the lowest few at least 3 bins wide, so a sine's main lobe fits in its band and reads
// its level from 55 Hz up at 48 kHz (100 Hz at 96 kHz), and 440 Hz stands apart from 660 Hz up to
// 192 kHz; 48 bands, about 4.7 to the octave, from 20 Hz to the Nyquist frequency.
export const SPECTRUM_FFT_SIZE = 16384;
export const SPECTRUM_BANDS = 48;
const LOWEST_HZ = 20;
const HANN_ENBW = 1.5;             // the Hann window's equivalent noise bandwidth, in bins

// Edge `i` (0 to `bands`) of the log-frequency bands in Hz; band i spans edges i and i + 1.
export function band_edge_hz(i, rate, bands = SPECTRUM_BANDS) {
  return LOWEST_HZ * (rate / 2 / LOWEST_HZ) ** (i / bands);
}

// Band i's centre in Hz, midway between its edges on the log axis.
export function band_centre_hz(i, rate, bands = SPECTRUM_BANDS) {
  return band_edge_hz(i + 0.5, rate, bands);
}

export function band_of(hz, rate, bands = SPECTRUM_BANDS) {
  return Math.min(bands - 1, Math.floor((Math.log(hz) - Math.log(LOWEST_HZ)) / (Math.log(rate / 2) - Math.log(LOWEST_HZ)) * bands));
}

// Per block length: the window and the FFT's work arrays, made once, not per display frame.
const scratch = { n: 0, window: null, re: null, im: null, power: null, gain: 0 };
function scratch_for(n) {
  if (scratch.n === n) return scratch;
  const window = new Float64Array(n);
  let sum = 0;
  for (let i = 0; i < n; i++) { window[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / n); sum += window[i]; }
  // With this gain, which takes out the window's sum and its equivalent noise bandwidth, the
  // bins' powers add up to twice the mean square of what they hold: a sine reads its peak level.
  Object.assign(scratch, {
    n, window, re: new Float64Array(n), im: new Float64Array(n), power: new Float64Array(n / 2 + 2),
    gain: 4 / (sum * sum * HANN_ENBW),
  });
  return scratch;
}

// The power between bins a and b (fractional), the bins' powers joined by straight lines: a
// band wider than a bin sums its bins; a narrow low band takes its share of the bins around it.
// Below bin 2 the power follows the slope of bins 2 and 3, no steeper than pink noise's and
// never falling towards 0 Hz: bins 0 and 1 share the main lobe of a DC offset and of all that
// lies below the FFT's resolution, which would read as a rise at the axis's low end.
function power_between(p, a, b) {
  let low = 0;
  if (a < 2) {
    const to = Math.min(b, 2);
    const slope = p[2] > 0 && p[3] > 0 ? Math.max(-1, Math.min(0, Math.log(p[3] / p[2]) / Math.log(1.5))) : 0;
    const e = slope + 1;        // p[2] (x / 2)^slope integrated from a to `to`
    low = 2 * p[2] * (e < 1e-9 ? Math.log(to / a) : ((to / 2) ** e - (a / 2) ** e) / e);
    if (b <= 2) return low;
    a = 2;
  }
  return low + power_from(p, a, b);
}
function power_from(p, a, b) {
  const ka = Math.floor(a), kb = Math.floor(b);
  if (ka === kb) return segment(p, ka, a - ka, b - ka);
  let s = segment(p, ka, a - ka, 1) + segment(p, kb, 0, b - kb);
  for (let k = ka + 1; k < kb; k++) s += (p[k] + p[k + 1]) / 2;
  return s;
}
// The straight line from bin k to bin k + 1 integrated from k + t0 to k + t1.
function segment(p, k, t0, t1) {
  return p[k] * (t1 - t0) + (p[k + 1] - p[k]) * (t1 * t1 - t0 * t0) / 2;
}

// dB per band (SPECTRUM_BANDS by default) of the Hann-windowed block `x` (a power-of-two
// length, SPECTRUM_FFT_SIZE for the view's resolution) at `rate`: each band holds the power of
// its bins, so pink noise reads the same in every band, and a sine reads its peak level, 0 dB
// at full scale, wherever it lies between bins; a sine within 2 bins of a band's edge (the
// window's main lobe) is shared by the two bands, whose powers add up to its level. A bad
// sample counts as silence, and silence reads -240 dB. Into `out` if given, else a new array.
export function log_spectrum(x, rate, bands = SPECTRUM_BANDS, out = new Float64Array(bands)) {
  const n = x.length, { window, re, im, power, gain } = scratch_for(n);
  for (let i = 0; i < n; i++) { re[i] = Number.isFinite(x[i]) ? x[i] * window[i] : 0; im[i] = 0; }
  fft(re, im);
  const half = n / 2;
  for (let k = 0; k <= half; k++) power[k] = (re[k] * re[k] + im[k] * im[k]) * gain;
  power[half + 1] = 0;
  const bin = n / rate;
  let from = band_edge_hz(0, rate, bands) * bin;
  for (let i = 0; i < bands; i++) {
    const to = Math.min(half, band_edge_hz(i + 1, rate, bands) * bin);
    out[i] = 10 * Math.log10(Math.max(1e-24, power_between(power, from, to)));
    from = to;
  }
  return out;
}
