// Tests of the jitter buffer, driven by a simulated clock: quanta of 128 output frames are
// pulled on schedule while packets arrive as each scenario says.
import test from 'node:test';
import assert from 'node:assert/strict';
import { JitterBuffer, LATENCY_PROFILES, choice_words, latency_aim } from '../../web/page/jitter.js';
import { make_trace, TRACES, replay } from '../support/arrival_traces.js';

const QUANTUM = 128;

// Runs `seconds` of output. packets(t_s) returns the packets due by stream time t: each
// {rate, samples}; it is asked once per quantum. Returns the output and per-quantum levels.
function simulate(buffer, out_rate, seconds, next_packets) {
  const quanta = Math.floor(seconds * out_rate / QUANTUM);
  const left = new Float32Array(quanta * QUANTUM), right = new Float32Array(quanta * QUANTUM);
  const levels = [];
  for (let q = 0; q < quanta; q++) {
    for (const p of next_packets(q * QUANTUM / out_rate)) buffer.push(p.rate, p.samples, p.samples.length / 2);
    buffer.pull(left.subarray(q * QUANTUM, (q + 1) * QUANTUM), right.subarray(q * QUANTUM, (q + 1) * QUANTUM), QUANTUM);
    levels.push(buffer.buffered_ms());
  }
  return { left, right, levels };
}

// A source that sends `block`-frame packets of a continuous sine, its clock running at
// `speed` times ours; gaps [from, to) in seconds send nothing (the audio is lost, not late);
// from burst.at on the sender runs burst.frames ahead, all of them arriving at once.
function source({ rate, hz = 440, block = 512, speed = 1, gaps = [], burst = null }) {
  let sent = 0;
  return (t) => {
    const out = [];
    const due = Math.floor(t * rate * speed) + (burst && t >= burst.at ? burst.frames : 0);
    while (sent + block <= due) {
      const at = sent / rate / speed;
      const in_gap = gaps.some(([a, b]) => at >= a && at < b);
      const s = new Float32Array(block * 2);
      for (let k = 0; k < block; k++) s[2 * k] = s[2 * k + 1] = 0.5 * Math.sin(2 * Math.PI * hz * (sent + k) / rate);
      sent += block;
      if (!in_gap) out.push({ rate, samples: s });
    }
    return out;
  };
}

function max_step(x, from = 0) {
  let m = 0;
  for (let i = from + 1; i < x.length; i++) m = Math.max(m, Math.abs(x[i] - x[i - 1]));
  return m;
}

function zero_crossings_hz(x, rate, from, to) {
  let n = 0;
  for (let i = from + 1; i < to; i++) if (x[i - 1] < 0 && x[i] >= 0) n++;
  return n / ((to - from) / rate);
}

const SINE_STEP_440 = 0.5 * 2 * Math.PI * 440 / 48000; // largest step of a clean 440 Hz sine

test('steady stream: settles near its small aim, never runs dry, output is smooth', () => {
  const b = new JitterBuffer(48000);
  const { left, levels } = simulate(b, 48000, 10, source({ rate: 48000 }));
  assert.equal(b.underruns, 0);
  assert.equal(b.overflows, 0);
  assert.ok(b.target_ms >= 10 && b.target_ms <= 25, `target ${b.target_ms}`);
  const late = levels.slice(levels.length / 2);
  assert.ok(Math.min(...late) > 0 && Math.max(...late) < 60 + 12, `levels ${Math.min(...late)}..${Math.max(...late)}`);
  assert.ok(max_step(left, 2000) < SINE_STEP_440 * 1.1, `max step ${max_step(left, 2000)}`);
});

test('underrun: a lost stretch counts once and raises the target; a stop announced by keep-alive does not count', () => {
  const lost = new JitterBuffer(48000);
  const before = [];
  const src1 = source({ rate: 48000, gaps: [[2, 2.2]] });
  simulate(lost, 48000, 4, (t) => { if (t > 1.9 && t < 2) before.push(lost.target_ms); return src1(t); });
  assert.equal(lost.underruns, 1);
  assert.ok(lost.target_ms > Math.min(...before), `target ${lost.target_ms} vs ${Math.min(...before)}`);

  const paused = new JitterBuffer(48000);
  const src2 = source({ rate: 48000, gaps: [[2, 2.5]] });
  let announced = false;
  simulate(paused, 48000, 4, (t) => {
    if (t > 2.35 && !announced) { paused.mark_gap(); announced = true; }
    return src2(t);
  });
  assert.equal(paused.underruns, 0);
  assert.ok(paused.playing);
});

test('overflow: 300 ms arriving at once is cut back to the target with a crossfade, not a click', () => {
  const b = new JitterBuffer(48000);
  const src = source({ rate: 48000, hz: 100, block: 480, burst: { at: 3, frames: 14400 } });
  const { left, levels } = simulate(b, 48000, 5, src);
  assert.ok(b.overflows >= 1 && b.overflows <= 3, `skips ${b.overflows}`);
  assert.ok(b.dropped_frames > 9000, `dropped ${b.dropped_frames}`);
  assert.equal(b.underruns, 0);
  const one_s_later = Math.round(4 * 48000 / QUANTUM);
  assert.ok(Math.max(...levels.slice(one_s_later)) < 60 + 12, `level ${Math.max(...levels.slice(one_s_later))}`);
  // A 100 Hz sine moves by at most 0.0066 per sample; the crossfade of two such sines stays smooth.
  assert.ok(max_step(left, 2000) < 0.02, `max step ${max_step(left, 2000)}`);
});

test('drift: a sender clock 0.3% fast or slow is absorbed by the speed, without skips, dry runs or clicks', () => {
  for (const speed of [1.003, 0.997]) {
    const b = new JitterBuffer(48000);
    const { left, levels } = simulate(b, 48000, 60, source({ rate: 48000, speed }));
    assert.equal(b.underruns, 0, `speed ${speed}`);
    assert.equal(b.overflows, 0, `speed ${speed}`);
    const tail = levels.slice(levels.length - 3750); // last 10 s
    const mean = tail.reduce((a, v) => a + v, 0) / tail.length;
    assert.ok(Math.abs(mean - b.target_ms) < 8, `speed ${speed}: mean level ${mean}, target ${b.target_ms}`);
    assert.ok(Math.sign(b.correction) === Math.sign(speed - 1), `correction ${b.correction}`);
    assert.ok(max_step(left, 2000) < SINE_STEP_440 * 1.1, `speed ${speed}: max step ${max_step(left, 2000)}`);
  }
});

test('rate: a 44.1 kHz stream plays at 48 kHz at its own pitch, and a change to 96 kHz mid-stream keeps it', () => {
  const b = new JitterBuffer(48000);
  const a = source({ rate: 44100, hz: 1000, block: 441 });
  const c = source({ rate: 96000, hz: 1000, block: 960 });
  const switch_at = 3;
  const { left } = simulate(b, 48000, 6, (t) => {
    const first = a(Math.min(t, switch_at));
    return t < switch_at ? first : first.concat(c(t - switch_at));
  });
  assert.equal(b.underruns, 0);
  assert.equal(b.stream_rate, 96000);
  const before = zero_crossings_hz(left, 48000, 48000, 48000 * 2.9);
  const after = zero_crossings_hz(left, 48000, 48000 * 3.5, 48000 * 5.9);
  assert.ok(Math.abs(before - 1000) < 5, `before ${before} Hz`);
  assert.ok(Math.abs(after - 1000) < 5, `after ${after} Hz`);
  assert.ok(max_step(left, 2000) < 0.5 * 2 * Math.PI * 1000 / 48000 * 1.2, `max step ${max_step(left, 2000)}`);
});

test('buffered time adds up across rates; unplayable rates and non-finite samples are kept out', () => {
  const b = new JitterBuffer(48000);
  b.push(44100, new Float32Array(441 * 2), 441);
  b.push(48000, new Float32Array(480 * 2), 480);
  assert.ok(Math.abs(b.buffered_ms() - 20) < 1e-9);
  b.push(0, new Float32Array(100), 50);
  b.push(5000000, new Float32Array(100), 50);
  assert.ok(Math.abs(b.buffered_ms() - 20) < 1e-9);

  const n = new JitterBuffer(48000, { start_target_ms: 20 });
  const s = new Float32Array(4800).fill(Infinity);
  for (let i = 1; i < s.length; i += 4) s[i] = NaN;
  n.push(48000, s, 2400);
  const l = new Float32Array(128), r = new Float32Array(128);
  n.pull(l, r, 128);
  assert.ok(l.every((v) => v === 0) && r.every((v) => v === 0));
});

test('clear: a new stream starts from nothing, whatever the last one left', () => {
  const b = new JitterBuffer(48000);
  simulate(b, 48000, 1, source({ rate: 44100, gaps: [[0.5, 0.6]] }));
  assert.ok(b.underruns === 1 && b.buffered_ms() > 0);
  b.clear();
  assert.deepEqual([b.buffered_ms(), b.underruns, b.stream_rate, b.playing], [0, 0, 0, false]);
  // A ramp in two packets: a buffer starts half a packet's spacing above its aim.
  const ramp = new Float32Array(9600);
  for (let k = 0; k < 4800; k++) ramp[2 * k] = ramp[2 * k + 1] = k / 4096;
  b.push(48000, ramp.subarray(0, 4800), 2400);
  b.push(48000, ramp.subarray(4800), 2400);
  const l = new Float32Array(128), r = new Float32Array(128);
  b.pull(l, r, 128);
  // Starts with the new stream's first frames (under the fade-in), not with leftovers.
  assert.equal(l[0], 0);
  assert.ok(Math.abs(l[127] - (127 / 128) * (127 / 4096)) < 1e-3, `l[127] ${l[127]}`);
});

test('downsampling filters what the output cannot carry: 96 kHz into 48 kHz', () => {
  const rms = (x, from) => Math.sqrt(x.subarray(from).reduce((a, v) => a + v * v, 0) / (x.length - from));
  const level = {};
  for (const hz of [1000, 15000, 30000]) {
    const b = new JitterBuffer(48000);
    const { left } = simulate(b, 48000, 1.5, source({ rate: 96000, hz, block: 960 }));
    assert.equal(b.underruns, 0);
    level[hz] = 20 * Math.log10(rms(left, 24000) / (0.5 / Math.SQRT2));
  }
  // A 30 kHz tone would fold back to 18 kHz at full level without the filter.
  assert.ok(Math.abs(level[1000]) < 0.2, `1 kHz at ${level[1000].toFixed(2)} dB`);
  assert.ok(Math.abs(level[15000]) < 1, `15 kHz at ${level[15000].toFixed(2)} dB`);
  assert.ok(level[30000] < -50, `30 kHz at ${level[30000].toFixed(1)} dB`);
});

// The buffer's time is the output it has pulled: these drive it quantum by quantum, so every
// figure below follows from the arrivals alone, whatever the machine.
test('each latency choice aims at what the arrivals and the pulls call for, and stays there', () => {
  // Every `spacing` frames `burst` packets of `block` frames arrive at once, on time; the device
  // pulls one quantum at a time. The pulls between arrivals read as the device's burst: B, the
  // longest (whole quanta), and their mean, the spacing. The aim is half a packet, B less half
  // the spacing, half a quantum, and the choice's headroom (Low 1 ms, Normal 5 ms). Before the
  // second packet the spacing is a guess: 40 ms apart may run dry once then, never after.
  const cases = [
    // [choice, block, burst, aim in ms]
    ['low', 128, 1, 4 / 3 + 8 / 3 - 4 / 3 + 4 / 3 + 1],
    ['low', 480, 1, 5 + 32 / 3 - 5 + 4 / 3 + 1],                 // pulls of 3 or 4 quanta
    ['low', 480, 4, 5 + 40 - 20 + 4 / 3 + 1],
    ['normal', 480, 1, 5 + 32 / 3 - 5 + 4 / 3 + 5],
    ['normal', 960, 3, 10 + 23 * 128 / 48 - 30 + 4 / 3 + 5],      // 22 or 23 quanta
    ['safe', 480, 1, 150], ['safe', 960, 3, 150],
  ];
  for (const [choice, block, burst, aim] of cases) {
    const b = new JitterBuffer(48000);
    assert.ok(b.set_choice(choice));
    const chunk = new Float32Array(block * 2);
    const targets = [];
    let sent = 0, at_1s = 0;
    simulate(b, 48000, 30, (t) => {
      targets.push(b.target_ms);
      if (t < 1) at_1s = b.underruns;
      const out = [];
      for (; sent + block * burst <= Math.round(t * 48000); sent += block * burst) {
        for (let i = 0; i < burst; i++) out.push({ rate: 48000, samples: chunk });
      }
      return out;
    });
    const what = `${choice}, ${block}-frame packets ${burst} at a time: target ${b.target_ms}`;
    const last_10s = targets.slice(-Math.round(10 * 48000 / QUANTUM));
    assert.ok(Math.max(...last_10s) - Math.min(...last_10s) < 0.02, `${what}: settled`);
    assert.ok(Math.abs(b.target_ms - aim) < 0.02, `${what}, wanted ${aim}`);
    assert.ok(b.underruns <= (block * burst > 1000 ? 1 : 0) && b.underruns === at_1s, `${what}: ${b.underruns} underruns`);
  }
  assert.equal(new JitterBuffer(48000).set_choice('fast'), false);
});

test('skips after a burst: none within the 40 ms allowance, one per 40 ms beyond it, one at overflow', () => {
  // Each skip drops what the smoothed level shows above the target, just over the allowance once
  // it is crossed; more than 250 ms buffered is cut back to the target at once.
  for (const [burst_ms, skips] of [[30, 0], [39.5, 0], [50, 1], [70, 1], [100, 2], [150, 3], [200, 4], [229, 1]]) {
    const b = new JitterBuffer(48000);
    const frames = Math.round(burst_ms * 48);
    simulate(b, 48000, 5, source({ rate: 48000, block: 480, burst: { at: 3, frames } }));
    assert.equal(b.overflows, skips, `${burst_ms} ms burst`);
    assert.equal(b.underruns, 0, `${burst_ms} ms burst`);
    const dropped_ms = b.dropped_frames / 48;
    if (skips > 0 && burst_ms <= 200) assert.ok(dropped_ms >= burst_ms - 40 && dropped_ms <= burst_ms, `${burst_ms} ms burst: ${dropped_ms} ms dropped`);
  }
});

// Arrival traces made from a seed (tests/support/arrival_traces.js), replayed in time order
// through the buffer with lateness judged by the page's own arrival clock: packets late by a
// median of 1.8 ms on a quiet machine (p99 5.7 ms), the device rendering 3 or 4 quanta back to
// back every 10 ms.
const replayed = (name, choice, seconds = 180, on_window = null) => {
  const b = new JitterBuffer(48000, { choice });
  return { b, r: replay(make_trace({ ...TRACES[name], seconds }), b, on_window) };
};

test('traces: Low plays a quiet machine without running dry, aiming where its measurements say', () => {
  for (const [name, packet_ms] of [['quiet_512', 512 / 48], ['quiet_128', 128 / 48]]) {
    const off = [];
    const { b, r } = replayed(name, 'low', 180, (buf) => {
      const formula = latency_aim(LATENCY_PROFILES.low, buf.measure(LATENCY_PROFILES.low.hold_windows));
      if (Math.abs(buf.target_ms - formula) > 1e-9) off.push([buf.target_ms, formula]);
    });
    assert.equal(r.underruns, 0, name);
    assert.deepEqual(off, [], `${name}: target and formula apart`);
    // What it measured is the trace: the device's bursts from the pulls alone, the packets, and
    // lateness within what the trace holds (the page's clock reads it below 8.9 ms).
    const m = b.measure(LATENCY_PROFILES.low.hold_windows);
    assert.equal(m.burst_ms, 512 / 48, name);
    assert.ok(Math.abs(m.period_ms - 10) < 0.1, `${name}: pulls ${m.period_ms} ms apart`);
    assert.equal(m.packet_ms, packet_ms, name);
    assert.ok(m.late_peak_ms > 5.7 && m.late_peak_ms < 8.9, `${name}: latest ${m.late_peak_ms} ms`);
    assert.ok(m.late_mean_ms > 1.5 && m.late_mean_ms < 2.5, `${name}: mean lateness ${m.late_mean_ms} ms`);
    // Heard after the buffered time and one quantum: the level is held on the target.
    assert.ok(Math.abs(r.heard_median_ms - (b.target_ms + 8 / 3)) < 1.5, `${name}: heard after ${r.heard_median_ms} ms`);
  }
});

test('traces: Low holds no more than it needs, Normal holds on a loaded machine', () => {
  // 3 ms less headroom than Low's runs dry on the same quiet trace.
  const headroom = LATENCY_PROFILES.low.headroom_ms;
  try {
    LATENCY_PROFILES.low.headroom_ms = headroom - 3;
    assert.ok(replayed('quiet_512', 'low').r.underruns > 0, 'Low less 3 ms');
  } finally {
    LATENCY_PROFILES.low.headroom_ms = headroom;
  }
  // Lateness p50 3 ms, p99 16 ms, up to 33 ms, and late callbacks: at most one underrun a minute.
  const { b, r } = replayed('loaded_512', 'normal');
  assert.ok(r.underruns <= 3, `Normal, loaded: ${r.underruns} underruns in 3 min, aiming at ${b.target_ms} ms`);
  assert.equal(r.skips, 0);
});

test('the choices say what they aim at here, and a choice that is still filling says so', () => {
  assert.deepEqual(choice_words('normal', null), {
    labels: { low: 'Low (the least this machine plays evenly)', normal: 'Normal (room for a busier machine)', safe: 'Safe (aims at 150 ms, busy machine)' },
    state: '',
  });
  // Low for half a minute, then Safe: the buffer fills by slowing the output, ever less near the
  // aim: about 35 s to within 4 ms of it.
  const words = [];
  let at_s = 0, low_aim = 0;
  const b = new JitterBuffer(48000, { choice: 'low' });
  replay(make_trace({ ...TRACES.quiet_512, seconds: 70 }), b, (buf) => {
    if (++at_s === 29) low_aim = buf.target_ms;
    if (at_s === 30) buf.set_choice('safe');
    words.push(choice_words(buf.choice, buf.report()));
  });
  const before = words[28];
  assert.equal(before.labels.low, `Low (aims at ${Math.round(low_aim)} ms here)`);
  assert.match(before.labels.normal, /^Normal \(aims at \d+ ms here\)$/);
  assert.equal(before.state, '');
  const filling = words.slice(29).map((w) => /^Safe: filling, (\d+) of 150 ms$/.exec(w.state));
  const seconds = filling.findIndex((f) => !f);
  assert.ok(seconds > 20 && seconds < 40, `filled after ${seconds} s: ${words.slice(29).map((w) => w.state).join(' | ')}`);
  const levels = filling.slice(0, seconds).map((f) => Number(f[1]));
  assert.ok(levels.every((v, i) => i === 0 || v >= levels[i - 1] - 2) && levels[0] < 40 && levels.at(-1) > 140, levels.join(' '));
  assert.ok(words.slice(29 + seconds).every((w) => w.state === '' && w.labels.safe === 'Safe (aims at 150 ms, busy machine)'));
});
