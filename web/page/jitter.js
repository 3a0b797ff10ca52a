// The receiver's jitter buffer: holds the stream's frames, resamples them to the output rate,
// keeps the buffered time near an adaptive target and corrects clock drift without clicks.
// Runs inside the AudioWorklet: no allocation in pull(), no I/O, no timers.

const DEFAULTS = {
  capacity: 1 << 17,        // frames per channel; a power of two
  min_target_ms: 20,
  max_target_ms: 60,
  start_target_ms: 30,
  overflow_ms: 250,         // more than this buffered means the consumer fell far behind
  excess_ms: 40,            // a lasting excess over the target this large is skipped, not slewed
  safety_ms: 6,             // how close to empty the buffer may come within a window
  window_ms: 1000,          // how often the target is reconsidered
  underrun_step_ms: 10,     // target increase after running dry
  smoothing_ms: 300,        // time constant of the level the drift control looks at
  max_correction: 0.005,    // largest speed change, ±0.5 %: inaudible as pitch
  correction_gain: 0.02,    // speed change per unit of relative level error
  fade_frames: 128,         // fade-in after a restart and crossfade after a skip
};

// Downsampling goes through a windowed-sinc low-pass so that what lies above the output's
// Nyquist does not fold back; other rates use cubic interpolation.
const SINC_PHASES = 256;
const SINC_BETA = 7;              // Kaiser window: about 70 dB of stopband
const SINC_CUTOFF = 0.9;          // of the output's Nyquist

function bessel_i0(x) {
  let sum = 1, term = 1;
  for (let k = 1; k < 40; k++) { term *= (x / (2 * k)) ** 2; sum += term; }
  return sum;
}

// Taps for every phase t in [0, 1]: tap j weighs frame i - half + 1 + j for position i + t.
function sinc_table(ratio) {
  const half = Math.min(64, Math.ceil(16 * ratio));
  const taps = 2 * half, cutoff = SINC_CUTOFF / ratio;
  const table = new Float32Array((SINC_PHASES + 1) * taps);
  for (let p = 0; p <= SINC_PHASES; p++) {
    const t = p / SINC_PHASES;
    let sum = 0;
    for (let j = 0; j < taps; j++) {
      const u = j - (half - 1) - t;
      const x = Math.PI * cutoff * u;
      const w = Math.abs(u) >= half ? 0 : bessel_i0(SINC_BETA * Math.sqrt(1 - (u / half) ** 2));
      const v = (u === 0 ? 1 : Math.sin(x) / x) * w;
      table[p * taps + j] = v;
      sum += v;
    }
    for (let j = 0; j < taps; j++) table[p * taps + j] /= sum;
  }
  return { half, taps, table };
}

// The listener's latency choices: the target range for each, in ms. The buffer moves its target
// within the range once a window of output (window_ms, counted in frames pulled: the audio
// thread's own clock), so what a choice settles on follows from the arrivals alone.
export const LATENCY_PROFILES = {
  low: { min_target_ms: 8, max_target_ms: 16, start_target_ms: 10 },
  normal: { min_target_ms: 20, max_target_ms: 60, start_target_ms: 30 },
  safe: { min_target_ms: 150, max_target_ms: 150, start_target_ms: 150 },
};

export const MIN_STREAM_RATE = 1000;
export const MAX_STREAM_RATE = 768000;

export class JitterBuffer {
  constructor(out_rate, options = {}) {
    this.o = { ...DEFAULTS, ...options };
    if ((this.o.capacity & (this.o.capacity - 1)) !== 0) throw new Error('capacity must be a power of two');
    this.out_rate = out_rate;
    this.mask = this.o.capacity - 1;
    this.left = new Float32Array(this.o.capacity);
    this.right = new Float32Array(this.o.capacity);
    this.filters = new Map();          // stream rate -> sinc table, for rates above the output's
    this.clear();
  }

  // Forgets every frame and figure, keeping the memory: a new stream starts from here.
  clear() {
    this.left.fill(0);
    this.right.fill(0);
    this.write_index = 0;              // frames ever written
    this.read_pos = 0;                 // fractional frame position of the next output sample
    if (this.segments) this.segments.length = 0;
    else this.segments = [];           // {start, rate}: where each run of one stream rate begins
    this.target_ms = this.o.start_target_ms;
    this.playing = false;
    this.fade_in = 0;
    this.xfade_pos = 0;
    this.xfade_left = 0;
    this.level_avg_ms = 0;
    this.window_min_ms = Infinity;
    this.window_frames = 0;
    this.window_had_underrun = false;
    this.correction = 0;
    this.underruns = 0;
    this.dry = false;                  // ran out of frames; judged when audio comes back
    this.gap_announced = false;        // the plug-in said its audio stopped (a keep-alive)
    this.overflows = 0;
    this.dropped_frames = 0;
  }

  // A new latency choice: the target moves into the new range at once; bad values are ignored.
  set_targets(min_ms, max_ms, start_ms) {
    if (!(min_ms > 0 && max_ms >= min_ms && start_ms >= min_ms && start_ms <= max_ms && max_ms < this.o.overflow_ms)) return false;
    this.o.min_target_ms = min_ms;
    this.o.max_target_ms = max_ms;
    this.o.start_target_ms = start_ms;
    this.target_ms = start_ms;
    return true;
  }

  // The stream rate of the frames about to be played (0 before any frame).
  get stream_rate() { return this.segments.length ? this.segments[0].rate : 0; }

  // The plug-in's audio stopped (the DAW is not playing): running dry now is no underrun.
  mark_gap() { this.gap_announced = true; }

  // Appends frames (interleaved left, right) that arrived at the given stream rate.
  push(rate, samples, frames) {
    if (frames <= 0 || !(rate >= MIN_STREAM_RATE && rate <= MAX_STREAM_RATE)) return;
    // Running dry counts as an underrun only when the audio had not stopped on purpose.
    if (this.dry && !this.gap_announced) {
      this.underruns++;
      this.window_had_underrun = true;
      this.target_ms = Math.min(this.o.max_target_ms, this.target_ms + this.o.underrun_step_ms);
    }
    this.dry = false;
    this.gap_announced = false;
    const last = this.segments[this.segments.length - 1];
    if (!last || last.rate !== rate) this.segments.push({ start: this.write_index, rate, filter: this.filter_for(rate) });
    // Never overwrite frames still to be read, nor those a crossfade still reads.
    const oldest = Math.floor(this.xfade_left > 0 ? Math.min(this.xfade_pos, this.read_pos) : this.read_pos) - 2;
    if (this.write_index + frames - oldest > this.o.capacity) {
      this.xfade_left = 0;
      this.skip_to(this.write_index + frames - this.frames_for_target(rate), false);
    }
    const mask = this.mask;
    for (let k = 0; k < frames; k++) {
      const l = samples[2 * k], r = samples[2 * k + 1];
      const at = (this.write_index + k) & mask;
      // Infinities and NaN would poison the audio graph: they play as silence.
      this.left[at] = Number.isFinite(l) ? l : 0;
      this.right[at] = Number.isFinite(r) ? r : 0;
    }
    this.write_index += frames;
    if (this.buffered_ms() > this.o.overflow_ms) {
      this.skip_to(this.write_index - this.frames_for_target(rate), this.playing);
    }
  }

  // Drift correction alone never needs the filter; a real rate conversion downwards does.
  filter_for(rate) {
    if (rate <= this.out_rate * 1.01) return null;
    if (!this.filters.has(rate)) this.filters.set(rate, sinc_table(rate / this.out_rate));
    return this.filters.get(rate);
  }

  frames_for_target(rate) { return Math.round(this.target_ms * rate / 1000); }

  // Jumps the read position forward, dropping frames; a crossfade hides the seam.
  skip_to(pos, crossfade) {
    if (pos <= this.read_pos) return;
    this.overflows++;
    this.dropped_frames += Math.floor(pos - this.read_pos);
    if (crossfade) { this.xfade_pos = this.read_pos; this.xfade_left = this.o.fade_frames; }
    this.read_pos = pos;
    while (this.segments.length > 1 && Math.floor(this.read_pos) >= this.segments[1].start) this.segments.shift();
  }

  // Buffered audio in milliseconds of stream time, across rate changes.
  buffered_ms() {
    let ms = 0;
    let from = this.read_pos;
    for (let i = 0; i < this.segments.length; i++) {
      const end = i + 1 < this.segments.length ? this.segments[i + 1].start : this.write_index;
      if (end > from) ms += (end - from) * 1000 / this.segments[i].rate;
      if (end > from) from = end;
    }
    return ms;
  }

  sample(ch, pos, filter) {
    if (filter) return this.sample_sinc(ch, pos, filter);
    const i = Math.floor(pos), t = pos - i, m = this.mask;
    const y0 = ch[(i > 0 ? i - 1 : i) & m], y1 = ch[i & m], y2 = ch[(i + 1) & m], y3 = ch[(i + 2) & m];
    return y1 + 0.5 * t * (y2 - y0 + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
  }

  sample_sinc(ch, pos, f) {
    const i = Math.floor(pos), m = this.mask;
    const base = Math.round((pos - i) * SINC_PHASES) * f.taps;
    const from = i - f.half + 1;
    let acc = 0;
    for (let j = 0; j < f.taps; j++) acc += f.table[base + j] * ch[(from + j) & m];
    return acc;
  }

  // Reconsiders the target once a window: up at once when the buffer came close to empty,
  // down slowly when it stayed well filled.
  adapt_target() {
    const o = this.o;
    let t = this.target_ms;
    if (this.window_min_ms < o.safety_ms) t += o.safety_ms - this.window_min_ms;
    else if (!this.window_had_underrun && this.window_min_ms > o.safety_ms + 4) t -= 0.25 * (this.window_min_ms - o.safety_ms);
    this.target_ms = Math.min(o.max_target_ms, Math.max(o.min_target_ms, t));
    this.window_min_ms = Infinity;
    this.window_frames = 0;
    this.window_had_underrun = false;
  }

  // Fills n output frames. Silence while (re)filling to the target; a short fade-in on restart.
  pull(out_left, out_right, n) {
    const o = this.o;
    const level = this.buffered_ms();
    if (!this.playing) {
      if (level >= this.target_ms && level > 0) {
        this.playing = true;
        this.fade_in = o.fade_frames;
        this.level_avg_ms = level;
      } else {
        out_left.fill(0, 0, n);
        out_right.fill(0, 0, n);
        return;
      }
    }
    const alpha = Math.min(1, n * 1000 / this.out_rate / o.smoothing_ms);
    this.level_avg_ms += alpha * (level - this.level_avg_ms);
    if (level < this.window_min_ms) this.window_min_ms = level;
    this.window_frames += n;
    if (this.window_frames * 1000 >= o.window_ms * this.out_rate) this.adapt_target();
    // The speed correction would take many seconds to work off a large excess (a burst from the
    // host): drop it at once instead, behind a crossfade.
    if (this.level_avg_ms > this.target_ms + o.excess_ms && this.xfade_left === 0) {
      const excess_ms = this.level_avg_ms - this.target_ms;
      this.skip_to(this.read_pos + excess_ms * this.stream_rate / 1000, true);
      this.level_avg_ms -= excess_ms;
    }

    const error = (this.level_avg_ms - this.target_ms) / this.target_ms;
    this.correction = Math.max(-o.max_correction, Math.min(o.max_correction, o.correction_gain * error));
    const speed = (1 + this.correction) / this.out_rate;

    for (let i = 0; i < n; i++) {
      while (this.segments.length > 1 && Math.floor(this.read_pos) >= this.segments[1].start) this.segments.shift();
      const seg = this.segments[0];
      if (Math.floor(this.read_pos) + (seg.filter ? seg.filter.half : 2) >= this.write_index) {
        out_left.fill(0, i, n);
        out_right.fill(0, i, n);
        this.dry = true;
        this.playing = false;
        this.xfade_left = 0;
        return;
      }
      const step = seg.rate * speed;
      let l = this.sample(this.left, this.read_pos, seg.filter);
      let r = this.sample(this.right, this.read_pos, seg.filter);
      if (this.xfade_left > 0) {
        const a = this.xfade_left / o.fade_frames;
        l = a * this.sample(this.left, this.xfade_pos, seg.filter) + (1 - a) * l;
        r = a * this.sample(this.right, this.xfade_pos, seg.filter) + (1 - a) * r;
        this.xfade_pos += step;
        this.xfade_left--;
      }
      if (this.fade_in > 0) {
        const g = 1 - this.fade_in / o.fade_frames;
        l *= g; r *= g;
        this.fade_in--;
      }
      out_left[i] = l;
      out_right[i] = r;
      this.read_pos += step;
    }
  }
}
