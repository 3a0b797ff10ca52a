// The listener page's controller: joins the room of the link as a subscriber, plays the sharer's
// feed, measures what it hears and says honestly what is going on. Tries again by itself after
// every failure; nothing it does can disturb the sharer.
import { JanusSession, NO_SUCH_ROOM, NO_SUCH_FEED, UNAUTHORIZED, opus_stereo } from '../page/share-janus.js';
import { parse_link } from '../page/share-link.js';
import { LoudnessMeter } from '../page/loudness.js';

const STATES = {
  connecting: ['Connecting…', 'Reaching the sharing server.'],
  waiting: ['Waiting for the sharer', 'The room is open; the sound starts here as soon as the sharer sends it.'],
  on_air: ['On air', 'The shared sound is playing here.'],
  held: ['Sound is waiting for a click', 'The sound arrives, but the browser plays it only after a click: press "Click to start the sound".'],
  stopped: ['The sharer stopped', 'The sharer ended this share. This page keeps the link open and plays again if they share with it again.'],
  unreachable: ['Server unreachable', 'The sharing server does not answer. This page tries again every few seconds.'],
  bad_link: ['Wrong or expired link', 'The server does not know this room, or refused its pin. Ask the sharer for a new link.'],
};
const RETRY_MS = { waiting: 1000, stopped: 2000, bad_link: 3000, unreachable: 2000 };
const MAX_RETRY_MS = 8000;
const SILENCE_MS = 1500;           // no packet for this long while connected: waiting again
const CAPTURE_LIMIT = 48000 * 60;  // frames kept for tests (?capture=1)
const STATS_WINDOW = 20;           // polls (of 250 ms) the received rate is averaged over
// Hands the stream's samples to the page in blocks of 1024 frames.
const TAP_WORKLET = `registerProcessor('zuzi-tap', class extends AudioWorkletProcessor {
  constructor() { super(); this.l = new Float32Array(1024); this.r = new Float32Array(1024); this.n = 0; }
  process(inputs) {
    const i = inputs[0];
    if (!i || !i.length) return true;
    const l = i[0], r = i[1] || i[0];
    for (let k = 0; k < l.length; k++) {
      this.l[this.n] = l[k]; this.r[this.n] = r[k];
      if (++this.n === 1024) { this.port.postMessage([this.l, this.r], [this.l.buffer, this.r.buffer]); this.l = new Float32Array(1024); this.r = new Float32Array(1024); this.n = 0; }
    }
    return true;
  }
});`;

const $ = (id) => document.getElementById(id);
const link = parse_link(location.hash);
const capture_on = new URLSearchParams(location.search).get('capture') === '1';
let shown = '', shown_detail = '';
let on_air_once = false;
let current = null;                // the live attempt: {session, handle, pc}
const history = [];                // why each attempt ended, for tests
const audio = { ctx: null, gain: null, source: null, tap: null, volume: 0.8 };
const meter = { peak: [0, 0], sum: [0, 0], n: 0, loudness: null, capture: [], captured: 0 };
const stats = { bytes: 0, window: [], kbps: NaN, packets: 0, lost: 0, last_packet_ms: -Infinity, latency_ms: NaN,
  fec: 0, concealed: 0, samples: 0 };

function set_state(state, detail = '') {
  shown = state; shown_detail = detail;
  const [title, text] = STATES[state];
  $('status').dataset.state = state;
  $('status-title').textContent = title;
  $('status-detail').textContent = detail || text;
}

function ensure_audio() {
  if (audio.ctx) { if (audio.ctx.state !== 'running') audio.ctx.resume().catch(() => {}); return; }
  try { audio.ctx = new AudioContext({ latencyHint: 'interactive' }); } catch (e) { return; }
  audio.gain = audio.ctx.createGain();
  audio.gain.gain.value = audio.volume;
  audio.gain.connect(audio.ctx.destination);
  // The meters read the stream before the volume: an audio worklet where the page is a secure
  // context (https), which loses nothing when the page is busy; else a script processor.
  (async () => {
    try {
      if (!audio.ctx.audioWorklet) throw new Error('no worklet');
      await audio.ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([TAP_WORKLET], { type: 'text/javascript' })));
      audio.tap = new AudioWorkletNode(audio.ctx, 'zuzi-tap', { numberOfOutputs: 0, channelCount: 2, channelCountMode: 'explicit' });
      audio.tap.port.onmessage = (e) => measure(e.data[0], e.data[1], audio.ctx.sampleRate);
    } catch (e) {
      audio.tap = audio.ctx.createScriptProcessor(4096, 2, 2);
      audio.tap.channelCountMode = 'explicit';
      audio.tap.onaudioprocess = (ev) => {
        const b = ev.inputBuffer;
        measure(b.getChannelData(0), b.getChannelData(b.numberOfChannels > 1 ? 1 : 0), b.sampleRate);
      };
      audio.tap.connect(audio.ctx.destination);
    }
    if (audio.source) audio.source.connect(audio.tap);
  })();
  audio.ctx.onstatechange = () => { $('start').hidden = audio.ctx.state === 'running'; };
  audio.ctx.resume().catch(() => {});
  $('start').hidden = audio.ctx.state === 'running';
}

function measure(l, r, rate) {
  const frames = l.length, x = new Float32Array(frames * 2);
  let pl = meter.peak[0], pr = meter.peak[1], sl = 0, sr = 0;
  for (let k = 0; k < frames; k++) {
    x[2 * k] = l[k]; x[2 * k + 1] = r[k];
    pl = Math.max(pl, Math.abs(l[k])); pr = Math.max(pr, Math.abs(r[k]));
    sl += l[k] * l[k]; sr += r[k] * r[k];
  }
  meter.peak = [pl, pr]; meter.sum[0] += sl; meter.sum[1] += sr; meter.n += frames;
  if (!audio.source || shown !== 'on_air' && shown !== 'held') return;
  if (!meter.loudness || meter.loudness.rate !== rate) meter.loudness = new LoudnessMeter(rate);
  meter.loudness.push(x, frames);
  if (capture_on && meter.captured < CAPTURE_LIMIT) {
    meter.capture.push({ at_ms: performance.timeOrigin + performance.now(), x });
    meter.captured += frames;
  }
}

function play(stream) {
  ensure_audio();
  // Chromium gives a Web Audio source of a remote stream sound only while an element plays it too.
  const sink = $('sink');
  sink.srcObject = stream;
  sink.muted = true;
  sink.play().catch(() => {});
  if (!audio.ctx) return;
  if (audio.source) audio.source.disconnect();
  audio.source = audio.ctx.createMediaStreamSource(stream);
  audio.source.connect(audio.gain);
  if (audio.tap) audio.source.connect(audio.tap);
}

function silence_output() {
  if (audio.source) { audio.source.disconnect(); audio.source = null; }
  $('sink').srcObject = null;
}

// One try at listening; resolves with why it ended: stopped, no_room, no_feed, refused, unreachable, lost.
async function listen_once() {
  let session;
  try {
    session = await JanusSession.open(link.server);
  } catch (e) {
    return 'unreachable';
  }
  const attempt = { session, handle: null, pc: null };
  current = attempt;
  try {
    return await new Promise((resolve, reject) => {
      session.onclose = () => resolve('lost');
      (async () => {
        const handle = attempt.handle = await session.attach('janus.plugin.videoroom');
        // The server tells the room's participants (our presence below), not the subscriber, that
        // the room is gone or the sharer left; the subscriber may only be hung up.
        const ended = (data) => {
          if (data.videoroom === 'destroyed' || data.unpublished === link.feed || data.leaving === link.feed) resolve('stopped');
        };
        handle.on_event = ended;
        handle.on_hangup = () => resolve('stopped');
        let joined;
        try {
          joined = await handle.message({ request: 'join', ptype: 'subscriber', room: link.room, pin: link.pin, streams: [{ feed: link.feed }] });
        } catch (e) {
          resolve(e.code === NO_SUCH_ROOM ? 'no_room' : e.code === NO_SUCH_FEED ? 'no_feed' : e.code === UNAUTHORIZED ? 'refused' : e.code ? 'no_feed' : 'lost');
          return;
        }
        if (!joined.jsep) { resolve('no_feed'); return; }
        const pc = attempt.pc = new RTCPeerConnection();
        handle.bind(pc);
        pc.ontrack = (e) => play(e.streams[0] || new MediaStream([e.track]));
        pc.onconnectionstatechange = () => { if (pc.connectionState === 'failed') resolve('lost'); };
        await handle.set_remote(joined.jsep);
        const answer = await pc.createAnswer();
        // Without stereo=1 in the answer Chromium decodes the stream as mono.
        answer.sdp = opus_stereo(answer.sdp);
        await pc.setLocalDescription(answer);
        await handle.message({ request: 'start', room: link.room }, { type: 'answer', sdp: answer.sdp });
        set_state('waiting');
        // Counted by the sharer: a participant that never publishes (the room takes one publisher).
        const presence = await session.attach('janus.plugin.videoroom');
        presence.on_event = ended;
        await presence.message({ request: 'join', ptype: 'publisher', room: link.room, pin: link.pin, display: 'listener' }).catch(() => {});
      })().catch(reject);
    });
  } catch (e) {
    return 'lost';
  } finally {
    current = null;
    silence_output();
    if (attempt.pc) attempt.pc.close();
    session.close();
  }
}

async function run() {
  if (!link.ok) { set_state('bad_link', `This link cannot be opened: ${link.why}.`); return; }
  $('server').textContent = link.server;
  set_state('connecting');
  let delay = 0;
  for (;;) {
    const why = await listen_once();
    history.push(why);
    const next = {
      stopped: 'stopped', no_room: on_air_once ? 'stopped' : 'bad_link', refused: 'bad_link',
      no_feed: on_air_once ? 'stopped' : 'waiting', unreachable: 'unreachable', lost: 'unreachable',
    }[why];
    set_state(next, why === 'refused' ? 'The server refused this link\'s pin. Ask the sharer for a new link.' : '');
    delay = next === 'unreachable' ? Math.min(MAX_RETRY_MS, (delay || RETRY_MS.unreachable / 2) * 2) : RETRY_MS[next];
    await new Promise((r) => setTimeout(r, delay));
  }
}

async function poll_stats() {
  const a = current;
  if (!a || !a.pc) return;
  const report = await a.pc.getStats().catch(() => null);
  if (!report || current !== a) return;
  let rtt = NaN;
  report.forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') {
      // Averaged over a few seconds: the browser updates these counters in bursts.
      const now = performance.now();
      stats.window.push([now, s.bytesReceived]);
      if (stats.window.length > STATS_WINDOW) stats.window.shift();
      const [t0, b0] = stats.window[0];
      if (now > t0 + 500) stats.kbps = (s.bytesReceived - b0) * 8 / (now - t0);
      if (s.packetsReceived > stats.packets) stats.last_packet_ms = now;
      stats.bytes = s.bytesReceived;
      stats.packets = s.packetsReceived; stats.lost = s.packetsLost || 0;
      stats.fec = s.fecPacketsReceived || 0; stats.concealed = s.concealedSamples || 0; stats.samples = s.totalSamplesReceived || 0;
      stats.jitter_ms = s.jitterBufferEmittedCount ? s.jitterBufferDelay / s.jitterBufferEmittedCount * 1000 : NaN;
    }
    if (s.type === 'candidate-pair' && s.nominated && s.currentRoundTripTime !== undefined) rtt = s.currentRoundTripTime * 1000;
  });
  const out = audio.ctx ? ((audio.ctx.baseLatency || 0) + (audio.ctx.outputLatency || 0)) * 1000 : 0;
  stats.latency_ms = (Number.isFinite(stats.jitter_ms) ? stats.jitter_ms : 0) + (Number.isFinite(rtt) ? rtt / 2 : 0) + out;
  const flowing = performance.now() - stats.last_packet_ms < SILENCE_MS;
  if (flowing && (shown === 'waiting' || shown === 'stopped')) on_air_once = true;
  const want = flowing ? (audio.ctx && audio.ctx.state === 'running' ? 'on_air' : 'held') : 'waiting';
  if ((shown === 'waiting' || shown === 'on_air' || shown === 'held' || (shown === 'stopped' && flowing)) && want !== shown) set_state(want);
}

const db = (v) => (v > 0 ? 20 * Math.log10(v) : -Infinity);
const bar = (v) => { const d = db(v); return d <= -60 ? 0 : Math.min(100, (d + 60) / 60 * 100); };
const fixed = (v, n = 1) => (Number.isFinite(v) ? v.toFixed(n) : '–');

function refresh() {
  poll_stats();
  const live = shown === 'on_air' || shown === 'held';
  const levels = meter.n ? [0, 1].map((c) => [meter.peak[c], Math.sqrt(meter.sum[c] / meter.n)]) : [[0, 0], [0, 0]];
  meter.peak = [0, 0]; meter.sum = [0, 0]; meter.n = 0;
  for (const [i, ch] of [[0, 'l'], [1, 'r']]) {
    const [peak, rms] = live ? levels[i] : [0, 0];
    $('rms-' + ch).style.width = bar(rms) + '%';
    $('peak-' + ch).style.left = bar(peak) + '%';
    $('db-' + ch).textContent = peak > 0 ? db(peak).toFixed(1) : '–∞';
  }
  const r = live && meter.loudness ? meter.loudness.readings() : null;
  $('lufs-m').textContent = r ? fixed(r.momentary) : '–';
  $('lufs-s').textContent = r ? fixed(r.short_term) : '–';
  $('lufs-i').textContent = r ? fixed(r.integrated) : '–';
  $('true-peak').textContent = r ? fixed(r.true_peak) : '–';
  $('latency').textContent = live ? `≈ ${fixed(stats.latency_ms, 0)} ms` : '–';
  $('bitrate').textContent = live ? `${fixed(stats.kbps, 0)} kb/s` : '–';
  const total = stats.packets + stats.lost;
  $('loss').textContent = live && total ? `${stats.lost} of ${total} (${(100 * stats.lost / total).toFixed(2)} %)` : '–';
}

$('start').addEventListener('click', () => ensure_audio());
$('volume').addEventListener('input', () => {
  audio.volume = $('volume').value / 100;
  if (audio.gain) audio.gain.gain.setTargetAtTime(audio.volume, audio.ctx.currentTime, 0.015);
  $('volume-value').textContent = `${$('volume').value} %`;
});
ensure_audio();
setInterval(refresh, 250);
run();

// What tests read back.
window.zuzi_listener = {
  status: () => ({ state: shown, title: $('status-title').textContent, detail: shown_detail || $('status-detail').textContent }),
  stats: () => ({ ...stats, window: undefined, rate: audio.ctx ? audio.ctx.sampleRate : 0, worklet: audio.tap instanceof AudioWorkletNode }),
  loudness: () => (meter.loudness ? meter.loudness.readings() : null),
  // The frames heard since `from_ms` (wall clock), interleaved, base64 of 32-bit floats.
  captured_base64: (from_ms = 0) => {
    const parts = meter.capture.filter((c) => c.at_ms >= from_ms).map((c) => new Uint8Array(c.x.buffer));
    let out = '';
    for (const p of parts) for (let i = 0; i < p.length; i += 0x8000) out += String.fromCharCode.apply(null, p.subarray(i, i + 0x8000));
    return btoa(out);
  },
  capture_marks: () => meter.capture.map((c) => [c.at_ms, c.x.length / 2]),
  history: () => history.slice(),
  trace: () => JanusSession.trace.slice(),
  reset_capture: () => { meter.capture = []; meter.captured = 0; if (meter.loudness) meter.loudness.reset(); },
};
