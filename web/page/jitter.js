// The receiver's jitter buffer: holds the stream's frames, resamples them to the output rate,
// keeps the buffered time near an adaptive target and corrects clock drift without clicks.
// Runs inside the AudioWorklet: no allocation in pull(), no I/O, no timers.

const DEFAULTS = {
  capacity: 1 << 17,        // frames per channel; a power of two
  choice: 'normal',         // a key of LATENCY_PROFILES
  max_target_ms: 200,       // whatever the measurements say, the aim stays below the overflow
  overflow_ms: 250,         // more than this buffered means the consumer fell far behind
  excess_ms: 40,            // a lasting excess over the target this large is skipped, not slewed
  window_ms: 1000,          // how often the measurements are summed up and the target reconsidered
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

// The listener's latency choices. Low and Normal aim at the level their measurements call for
// (latency_aim): Low at the least that plays without running dry while the machine stays as
// quiet as it was for the last hold_windows, Normal with room for it to become busier; Safe holds
// a fixed aim. Running dry anyway raises the aim by underrun_step_ms, worked off again over
// hold_windows clean windows.
export const LATENCY_PROFILES = {
  low: { jitter_factor: 1, headroom_ms: 1, hold_windows: 30, underrun_step_ms: 2 },
  normal: { jitter_factor: 1.25, headroom_ms: 5, hold_windows: 60, underrun_step_ms: 5 },
  safe: { fixed_ms: 150 },
};

// The level to aim at (the mean buffered time at the start of a pull) for the buffer never to run
// dry, from what was measured:
//   packet_ms      between two arrivals the level falls by a packet, half of it below the mean;
//   burst_ms, period_ms  the device pulls up to burst_ms back to back, period_ms on average: its
//                  pulls run ahead of their average pace by up to burst_ms - period_ms / 2;
//   quantum_ms     the level is taken before a pull, all of whose frames must be there;
//   late_peak_ms, late_mean_ms  the mean level already goes without the average lateness; what
//                  the latest packets come beyond it must be held in reserve.
// A profile scales the reserve for lateness and adds its headroom; Safe's fixed aim ignores it all.
export function latency_aim(profile, m) {
  if (profile.fixed_ms) return profile.fixed_ms;
  const swing = m.packet_ms / 2 + m.burst_ms - m.period_ms / 2 + m.quantum_ms / 2;
  return swing + profile.jitter_factor * Math.max(0, m.late_peak_ms - m.late_mean_ms) + profile.headroom_ms;
}

// Per-window measurements kept, enough for the longest hold.
const HISTORY = 64;
// Back-to-back pulls per window that are looked at; more than a device makes in a second.
const RUN_SLOTS = 1024;
// Windows over which the device's bursts and the packet size are taken: they change only when the
// browser's audio output or the host's block size does.
const SHAPE_WINDOWS = 10;

const CHOICE_NAMES = { low: 'Low', normal: 'Normal', safe: 'Safe' };
const UNMEASURED_WORDS = { low: 'Low (the least this machine plays evenly)', normal: 'Normal (room for a busier machine)' };
// Below its aim by more than this, a playing buffer is still filling: the speed correction
// takes about 2 s per 10 ms.
const FILLING_MS = 4;

// What the latency choices say, from the player's last report (null before one): each choice's
// label with its aim here, and for the current choice whether it is still filling to its aim.
export function choice_words(choice, report) {
  const labels = {};
  for (const name of Object.keys(LATENCY_PROFILES)) {
    const fixed = LATENCY_PROFILES[name].fixed_ms;
    const aim = !report ? NaN : name === choice ? report.target_ms : report.aims[name];
    labels[name] = fixed ? `${CHOICE_NAMES[name]} (aims at ${fixed} ms, busy machine)`
      : Number.isFinite(aim) ? `${CHOICE_NAMES[name]} (aims at ${Math.round(aim)} ms here)` : UNMEASURED_WORDS[name];
  }
  const filling = report && (report.playing ? report.level_avg_ms < report.target_ms - FILLING_MS : report.buffered_ms > 0);
  const level = report && (report.playing ? report.level_avg_ms : report.buffered_ms);
  const state = filling ? `${CHOICE_NAMES[choice]}: filling, ${Math.round(level)} of ${Math.round(report.target_ms)} ms` : '';
  return { labels, state };
}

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
    // What the aim is made of, in rings allocated once: the audio thread only writes numbers.
    this.runs = new Int32Array(RUN_SLOTS);
    this.history = {
      burst: new Float64Array(HISTORY), period: new Float64Array(HISTORY), packet: new Float64Array(HISTORY),
      late_peak: new Float64Array(HISTORY), late_mean: new Float64Array(HISTORY),
    };
    this.measured = { packet_ms: 0, burst_ms: 0, period_ms: 0, quantum_ms: 0, late_peak_ms: 0, late_mean_ms: 0 };
    this.choice = Object.hasOwn(LATENCY_PROFILES, this.o.choice) ? this.o.choice : 'normal';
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
    this.playing = false;
    this.fade_in = 0;
    this.xfade_pos = 0;
    this.xfade_left = 0;
    this.level_avg_ms = 0;
    this.window_frames = 0;
    this.window_had_underrun = false;
    this.correction = 0;
    this.underruns = 0;
    this.dry = false;                  // ran out of frames; judged when audio comes back
    this.gap_announced = false;        // the plug-in said its audio stopped (a keep-alive)
    this.overflows = 0;
    this.dropped_frames = 0;
    this.extra_ms = 0;                 // added to the aim by underruns, worked off while none come
    this.quantum = 128;                // frames of the last pull
    this.run_frames = 0;               // frames pulled since the last packet
    this.run_count = 0;
    this.window_packet_ms = 0;
    this.window_late_max = 0;
    this.window_late_sum = 0;
    this.window_late_n = 0;
    this.history_n = 0;
    this.history_at = 0;
    this.update_target();
  }

  // A new latency choice, by name: the target moves to its aim at once. Unknown names are ignored.
  set_choice(name) {
    if (!Object.hasOwn(LATENCY_PROFILES, name)) return false;
    this.choice = name;
    this.extra_ms = 0;
    this.update_target();
    return true;
  }

  // The current choice's aim becomes the target. Right after a packet the level stands about
  // half the spacing of the arrivals above its mean: (re)starting there puts the mean on the target.
  update_target() {
    this.target_ms = this.aim();
    const m = this.measure(1);
    this.half_swing_ms = Math.max(0, (Math.max(m.packet_ms, m.period_ms) - m.quantum_ms) / 2);
  }

  // The figures the page shows, and what choice_words makes of them.
  report() {
    const m = this.measure(LATENCY_PROFILES[this.choice].hold_windows || 1);
    return {
      burst_ms: m.burst_ms, period_ms: m.period_ms, packet_ms: m.packet_ms, late_peak_ms: m.late_peak_ms, late_mean_ms: m.late_mean_ms,
      buffered_ms: this.buffered_ms(), target_ms: this.target_ms, level_avg_ms: this.level_avg_ms,
      aims: { low: this.aim('low'), normal: this.aim('normal'), safe: this.aim('safe') },
      playing: this.playing, underruns: this.underruns, overflows: this.overflows,
      dropped_frames: this.dropped_frames, correction: this.correction,
    };
  }

  // What a choice aims at here, from what has been measured so far; the current choice with what
  // its underruns added.
  aim(name = this.choice) {
    const profile = LATENCY_PROFILES[name];
    const aim = latency_aim(profile, this.measure(profile.hold_windows || 1)) + (name === this.choice ? this.extra_ms : 0);
    return Math.min(this.o.max_target_ms, aim);
  }

  // Sums up the windows kept into this.measured: the device's bursts and the packets over the
  // last SHAPE_WINDOWS, the lateness over the last `hold`. Before the first window, a 10 ms device
  // and the usual lateness of a quiet machine stand in.
  measure(hold) {
    const m = this.measured, h = this.history;
    m.quantum_ms = this.quantum * 1000 / this.out_rate;
    if (this.history_n === 0) {
      // The first window's pulls so far, if any came between two packets.
      const device = Math.ceil(this.out_rate / 100 / this.quantum) * this.quantum;
      const runs = this.window_runs();
      m.burst_ms = (runs ? this.runs_longest : device) * 1000 / this.out_rate;
      m.period_ms = runs ? this.runs_mean * 1000 / this.out_rate : 10;
      m.packet_ms = this.window_packet_ms || 10;
      m.late_peak_ms = 6;
      m.late_mean_ms = 0;
      return m;
    }
    const shape = Math.min(this.history_n, SHAPE_WINDOWS), late = Math.min(this.history_n, hold);
    let burst = 0, period = 0, packet = 0, peak = 0, second = 0, mean = 0;
    for (let i = 0; i < Math.max(shape, late); i++) {
      const k = (this.history_at - 1 - i + HISTORY) % HISTORY;
      if (i < shape) {
        burst = Math.max(burst, h.burst[k]);
        period += h.period[k];
        packet = Math.max(packet, h.packet[k]);
      }
      if (i < late) {
        const v = h.late_peak[k];
        if (v > peak) { second = peak; peak = v; } else if (v > second) second = v;
        mean += h.late_mean[k];
      }
    }
    const ms = 1000 / this.out_rate;
    m.burst_ms = burst * ms;
    m.period_ms = period / shape * ms;
    m.packet_ms = packet;
    // One stall in a hold is a stall, not how late packets come: the second latest window counts.
    m.late_peak_ms = late > 1 ? second : peak;
    m.late_mean_ms = mean / late;
    return m;
  }

  // The device's bursts in this window so far, into runs_longest and runs_mean (frames); false
  // before two packets came. The pulls between two packets are whole bursts of the device: the
  // shortest is one burst, and those shorter than two of it are one burst each. Where packets come
  // less often than bursts, every run holds several and the burst reads as long as the packets'
  // spacing, which errs on the safe side.
  window_runs() {
    if (this.run_count === 0) return false;
    let shortest = Infinity;
    for (let i = 0; i < this.run_count; i++) shortest = Math.min(shortest, this.runs[i]);
    const limit = Math.max(2 * shortest - this.quantum, shortest + this.quantum);
    let longest = 0, sum = 0, n = 0;
    for (let i = 0; i < this.run_count; i++) {
      const r = this.runs[i];
      if (r > limit) continue;
      longest = Math.max(longest, r);
      sum += r;
      n++;
    }
    this.runs_longest = longest;
    this.runs_mean = sum / n;
    return true;
  }

  // The end of a window of output: its measurements go into the history, and the target follows.
  close_window() {
    const h = this.history;
    if (this.window_runs()) {
      const k = this.history_at;
      h.burst[k] = this.runs_longest;
      h.period[k] = this.runs_mean;
      h.packet[k] = this.window_packet_ms;
      h.late_peak[k] = this.window_late_max;
      h.late_mean[k] = this.window_late_n ? this.window_late_sum / this.window_late_n : 0;
      this.history_at = (k + 1) % HISTORY;
      this.history_n = Math.min(HISTORY, this.history_n + 1);
    }
    this.run_count = 0;
    this.window_packet_ms = 0;
    this.window_late_max = 0;
    this.window_late_sum = 0;
    this.window_late_n = 0;
    const profile = LATENCY_PROFILES[this.choice];
    if (!this.window_had_underrun && this.extra_ms > 0) {
      this.extra_ms = Math.max(0, this.extra_ms - profile.underrun_step_ms / profile.hold_windows);
    }
    this.window_had_underrun = false;
    this.window_frames = 0;
    this.update_target();
  }

  // The stream rate of the frames about to be played (0 before any frame).
  get stream_rate() { return this.segments.length ? this.segments[0].rate : 0; }

  // The plug-in's audio stopped (the DAW is not playing): running dry now is no underrun.
  mark_gap() { this.gap_announced = true; }

  // Appends frames (interleaved left, right) that arrived at the given stream rate, lateness_ms
  // after their time as the page's arrival clock judges it (unknown: not counted).
  push(rate, samples, frames, lateness_ms = NaN) {
    if (frames <= 0 || !(rate >= MIN_STREAM_RATE && rate <= MAX_STREAM_RATE)) return;
    // The pulls since the last packet, unless they span a pause the plug-in announced.
    const after_packet = this.write_index > 0 && !this.gap_announced;
    if (after_packet && this.run_frames > 0 && this.run_count < RUN_SLOTS) this.runs[this.run_count++] = this.run_frames;
    this.run_frames = 0;
    this.window_packet_ms = Math.max(this.window_packet_ms, frames * 1000 / rate);
    // Until a window is complete the target follows each packet's news.
    if (this.history_n === 0) this.update_target();
    // Running dry counts as an underrun only when the audio had not stopped on purpose.
    if (this.dry && !this.gap_announced) {
      this.underruns++;
      this.window_had_underrun = true;
      // Before the first window the aim is a guess that the measurements replace anyway.
      if (this.history_n > 0) this.extra_ms += LATENCY_PROFILES[this.choice].underrun_step_ms || 0;
      this.update_target();
    }
    if (lateness_ms >= 0) {
      const late = Math.min(lateness_ms, this.o.max_target_ms);
      this.window_late_max = Math.max(this.window_late_max, late);
      this.window_late_sum += late;
      this.window_late_n++;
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

  // Fills n output frames. Silence while (re)filling to the target; a short fade-in on restart.
  pull(out_left, out_right, n) {
    const o = this.o;
    const level = this.buffered_ms();
    // The measurements go on while (re)filling: the device pulls all the same.
    this.quantum = n;
    this.run_frames += n;
    this.window_frames += n;
    if (this.window_frames * 1000 >= o.window_ms * this.out_rate) this.close_window();
    if (!this.playing) {
      if (level >= this.target_ms + this.half_swing_ms && level > 0) {
        this.playing = true;
        this.fade_in = o.fade_frames;
        this.level_avg_ms = level - this.half_swing_ms;
      } else {
        out_left.fill(0, 0, n);
        out_right.fill(0, 0, n);
        return;
      }
    }
    const alpha = Math.min(1, n * 1000 / this.out_rate / o.smoothing_ms);
    this.level_avg_ms += alpha * (level - this.level_avg_ms);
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
