// Arrival traces of the receiver page, made from a seed, and their replay through the page's jitter
// buffer. A trace holds two schedules on the wall clock: when each audio packet reaches the page
// (and, a little later, the player), and when the browser's audio device asks for sound and how many
// render quanta it pulls back to back each time. Replaying one interleaves the two in time order,
// exactly as the player would meet them, so every figure follows from the seed alone.
import { LateCounter } from '../../web/page/arrival.js';
import { ManualClock } from './manual_clock.js';

export const QUANTUM = 128;

// A small, fast generator with a 32-bit state: the same seed gives the same trace everywhere.
export function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A bell-shaped value of unit variance that never passes ±BELL: the sum of four uniforms. A quiet
// machine has no unbounded tail of delays.
const BELL = Math.sqrt(3) * 2;
function bell(rand) { return (rand() + rand() + rand() + rand() - 2) * Math.sqrt(3); }

// A log-normal delay beyond the least one. The page's arrival clock reads lateness from the
// earliest packets with a baseline that creeps up between them, so it reads less than this: the
// figures below give its readings p50 1.8 ms, p99 5.7 ms, at most 8.1 ms (quiet) and p50 3 ms,
// p99 16 ms, at most 30 ms (loaded).
const lateness_ms = (scale, sigma) => (rand) => scale * (Math.exp(sigma * bell(rand)) - Math.exp(-BELL * sigma));

// What was measured on a quiet machine: the lateness above; the device renders 480 frames each
// 10 ms as 3 or 4 quanta at once. A loaded one: more lateness, and callbacks that start late.
export const MACHINES = {
  quiet: { lateness: lateness_ms(5.45, 0.24), delivery: (r) => 0.05 + 0.25 * r(), callback_late: (r) => 0.2 * r() },
  loaded: {
    lateness: lateness_ms(4.6, 0.6),
    delivery: (r) => 0.1 + 1.5 * r(),
    // Now and then the audio thread starts late and the next callback catches up.
    callback_late: (r) => (r() < 0.01 ? 2 + 4 * r() : r()),
  },
};

// seconds of stream from a host playing `block`-frame blocks at `rate`, its clock `ppm` off ours,
// on `machine`; the device asks for `device_frames` at `out_rate` per callback.
export function make_trace({ seed, seconds, machine = 'quiet', block = 512, rate = 48000, out_rate = 48000,
  device_frames = 480, ppm = 20 }) {
  const m = MACHINES[machine];
  const rand = prng(seed);
  const speed = 1 + ppm * 1e-6;
  const packets = Math.floor(seconds * rate * speed / block);
  const arrive = new Float64Array(packets), deliver = new Float64Array(packets);
  let last_arrive = 0, last_deliver = 0;
  for (let k = 0; k < packets; k++) {
    // One connection: nothing overtakes, so a late packet holds back those behind it.
    const on_time = (k + 1) * block / rate / speed * 1000;
    last_arrive = Math.max(last_arrive, on_time + m.lateness(rand));
    last_deliver = Math.max(last_deliver, last_arrive + m.delivery(rand));
    arrive[k] = last_arrive;
    deliver[k] = last_deliver;
  }
  const period_ms = device_frames / out_rate * 1000;
  const callbacks = Math.floor(seconds * 1000 / period_ms);
  const ask = new Float64Array(callbacks), quanta = new Uint8Array(callbacks);
  let fifo = 0, last_ask = 0;
  for (let c = 0; c < callbacks; c++) {
    // The browser renders whole quanta until the device's request is covered; what is left over
    // serves the next request.
    const q = Math.max(0, Math.ceil((device_frames - fifo) / QUANTUM));
    fifo += q * QUANTUM - device_frames;
    last_ask = Math.max(last_ask, c * period_ms + m.callback_late(rand));
    ask[c] = last_ask;
    quanta[c] = q;
  }
  return { seed, seconds, machine, block, rate, out_rate, device_frames, speed, arrive, deliver, ask, quanta };
}

// The traces the tests and the benchmark share.
export const TRACES = {
  quiet_512: { seed: 1, machine: 'quiet', block: 512 },
  quiet_256: { seed: 2, machine: 'quiet', block: 256 },
  quiet_128: { seed: 3, machine: 'quiet', block: 128 },
  loaded_512: { seed: 4, machine: 'loaded', block: 512 },
};

// Replays a trace through `buffer` (a JitterBuffer at the trace's output rate, its latency choice
// already set), judging lateness as the page does, on a clock moved by hand; on_window(buffer, ms)
// is called after each second of output. Returns the counts and two latencies of what was played,
// at the median and the 99th percentile: `heard` as the page shows it beyond the device's own
// latency (the buffered audio and one quantum, at each pull), `host` from the moment the host
// handed the frame's block over to the moment the device took the frame.
export function replay(trace, buffer, on_window = null) {
  const { arrive, deliver, ask, quanta, block, rate, out_rate, speed } = trace;
  const clock = new ManualClock(0);
  const judge = new LateCounter(clock);
  const samples = new Float32Array(block * 2);
  const left = new Float32Array(QUANTUM), right = new Float32Array(QUANTUM);
  let total = 0;
  for (const q of quanta) total += q;
  const heard = new Float32Array(total), host = new Float32Array(ask.length);
  let n_heard = 0, n_host = 0, p = 0, pulled = 0;
  const quantum_ms = QUANTUM / out_rate * 1000, window_quanta = Math.round(out_rate / QUANTUM);
  for (let c = 0; c < ask.length; c++) {
    for (; p < deliver.length && deliver[p] <= ask[c]; p++) {
      clock.advance(arrive[p] - clock.now());
      judge.packet(rate, block, buffer.target_ms);
      buffer.push(rate, samples, block, judge.last_lateness_ms);
    }
    if (buffer.playing) host[n_host++] = ask[c] - (Math.floor(buffer.read_pos / block) + 1) * block / rate / speed * 1000;
    for (let q = 0; q < quanta[c]; q++) {
      if (buffer.playing) heard[n_heard++] = buffer.buffered_ms() + quantum_ms;
      buffer.pull(left, right, QUANTUM);
      if (on_window && ++pulled % window_quanta === 0) on_window(buffer, ask[c]);
    }
  }
  const quantiles = (x, n) => {
    const sorted = x.subarray(0, n).sort();
    const at = (f) => (n ? sorted[Math.min(n - 1, Math.floor(f * n))] : NaN);
    return [at(0.5), at(0.99)];
  };
  const [heard_median_ms, heard_p99_ms] = quantiles(heard, n_heard);
  const [host_median_ms, host_p99_ms] = quantiles(host, n_host);
  return {
    underruns: buffer.underruns, skips: buffer.overflows, late: judge.late, minutes: trace.seconds / 60,
    heard_median_ms, heard_p99_ms, host_median_ms, host_p99_ms, target_ms: buffer.target_ms,
  };
}
