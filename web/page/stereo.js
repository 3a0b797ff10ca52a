// The stereo view's arithmetic: phase correlation of the two channels and a magnitude spectrum
// on a log-frequency axis. Pure: arrays in, numbers out.

// Pearson correlation of left and right over what was summed: +1 mono, 0 unrelated, -1 one
// channel inverted. 0 for silence (nothing to compare).
export function correlation(sum_lr, sum_ll, sum_rr) {
  const d = Math.sqrt(sum_ll * sum_rr);
  return d > 1e-20 ? Math.max(-1, Math.min(1, sum_lr / d)) : 0;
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

// dBFS per band: `bands` bands spaced evenly in log frequency from 20 Hz to the Nyquist, of the
// Hann-windowed block `x` at `rate`; a full-scale sine reads about 0 dB in its band.
export function log_spectrum(x, rate, bands) {
  const n = x.length, re = new Float64Array(n), im = new Float64Array(n);
  for (let i = 0; i < n; i++) re[i] = x[i] * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / n));
  fft(re, im);
  const out = new Float64Array(bands).fill(-Infinity);
  const lo = Math.log(20), hi = Math.log(rate / 2);
  for (let k = 1; k < n / 2; k++) {
    const f = k * rate / n;
    if (f < 20) continue;
    const band = Math.min(bands - 1, Math.floor((Math.log(f) - lo) / (hi - lo) * bands));
    const mag = 2 * Math.hypot(re[k], im[k]) / (n / 2);  // the Hann window's gain is 1/2
    const db = 20 * Math.log10(mag || 1e-12);
    if (db > out[band]) out[band] = db;
  }
  return out;
}

export function band_of(hz, rate, bands) {
  return Math.min(bands - 1, Math.floor((Math.log(hz) - Math.log(20)) / (Math.log(rate / 2) - Math.log(20)) * bands));
}
