// The page's controller: reads the code, opens the plug-in's WebSocket, hands audio to the
// player worklet and keeps the status, meters and figures up to date. Never lets an error
// escape as a stack trace: every failure ends in a status the user can read.
import { parse_pairing_code } from './code.js';
import { parse_audio_packet } from './packet.js';
import { LateCounter } from './arrival.js';
import { status_words } from './status.js';
import { LoudnessMeter } from './loudness.js';
import { Recording } from './recording.js';
import { CorrelationMeter, log_spectrum, band_edge_hz, SPECTRUM_FFT_SIZE, SPECTRUM_BANDS } from './stereo.js';
import { MIN_STREAM_RATE, MAX_STREAM_RATE, LATENCY_PROFILES, choice_words } from './jitter.js';
import { ConnectionAttempt } from './connection.js';
import { real_clock } from './clock.js';
import { share_tap } from './share.js';
import { signed_level, true_peak_class } from './level_text.js';
import { draw_spectrum, draw_loudness, forget_colours, spectrum_axes, LoudnessHistory, GRAPH_FLOOR_LUFS } from './plots.js';

const BRIDGE_URL = 'ws://127.0.0.1:39741/';
const AUDIO_GAP_MS = 500;          // no audio for this long: "waiting for audio"
const DEFAULT_TARGET_MS = 30;      // lateness threshold until the player reports its target
const CAPTURE_LIMIT_BYTES = 64 << 20;
const METER_HOLD_MS = 300;         // a refresh with no packet keeps the last reading this long
const LATENCY_KEY = 'zuzi.latency';
const TARGET_KEY = 'zuzi.loudness-target';
const HISTORY_STEP_MS = 500;       // one point of the loudness graph per this much time
const SPECTRUM_PER_S = 30;         // spectra per second of stream, at most

const $ = (id) => document.getElementById(id);
const clock = real_clock;
const query = new URLSearchParams(location.search);
const capture_on = query.get('capture') === '1';
// Opened from a file (the bundled page), there is no server to ask about the plug-in's port.
const from_file = location.protocol === 'file:';

const audio = { ctx: null, node: null, gain: null, analysers: [], error: '' };
let volume = 0.8, muted = false;
let session = null;                 // the current connection and its figures
let shown = { state: 'idle', detail: '' };
let redraws = 0;                    // refreshes of the figures so far, for tests
// The plots: the last received samples (mid) for the spectrum, and what the loudness graph shows
// next; drawn in display frames while the tab is visible, never while it is hidden.
const view = {
  ring: new Float32Array(SPECTRUM_FFT_SIZE), block: new Float32Array(SPECTRUM_FFT_SIZE), bands: new Float64Array(SPECTRUM_BANDS),
  edges: [], edges_rate: 0, at: 0, spectrum_at: -Infinity, drawn: 0, scheduled: false, sound: false, blank: '', graph: null,
};
const EMPTY_HISTORY = new LoudnessHistory(1);
let recording = null, recording_on = false; // the page's own recording, across connections

function fresh_session(code) {
  return {
    code, ws: null, attempt: null, opened: false, ended_by_page: false,
    packets: 0, audio_packets: 0, keepalives: 0, frames: 0, late: 0, unplayable: 0,
    rate: 0, last_audio_ms: -Infinity, arrival: new LateCounter(clock), note: '',
    player: null, loudness: null, capture: [], capture_bytes: 0, arrivals: [], on_air_since: 0,
    history: new LoudnessHistory(), history_end: 0,
    // The level of the received stream since the last redraw, before any volume or output.
    meter: { peak: [0, 0], sum: [0, 0], n: 0, shown: [[0, 0], [0, 0]], shown_ms: -Infinity },
    correlation: null,
  };
}

function set_status(state, detail = '') {
  shown = { state, detail };
  const w = status_words(state, detail);
  $('status').dataset.state = w.state;
  $('status-title').textContent = w.title;
  $('status-detail').textContent = w.detail;
}

function set_note(text) {
  if (session) session.note = text;
  $('status-note').textContent = text;
}

// Creates the audio graph on first use. Must run inside the click that asked for it, so that
// the browser lets the sound start; where it does not, the "click to start" button appears.
function ensure_audio() {
  if (audio.ctx) {
    if (audio.ctx.state !== 'running') audio.ctx.resume().catch(() => {});
    return audio.ready;
  }
  try {
    audio.ctx = new AudioContext({ latencyHint: 'interactive' });
  } catch (e) {
    audio.error = 'This browser cannot play sound here (no Web Audio).';
    audio.ready = Promise.resolve();
    return audio.ready;
  }
  audio.ctx.onstatechange = update_start_button;
  audio.ctx.resume().catch(() => {});
  audio.ready = (async () => {
    try {
      if (!audio.ctx.audioWorklet) throw new Error('no AudioWorklet');
      await audio.ctx.audioWorklet.addModule(worklet_url());
      audio.node = new AudioWorkletNode(audio.ctx, 'zuzi-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      });
      audio.gain = audio.ctx.createGain();
      audio.gain.gain.value = muted ? 0 : volume;
      audio.node.connect(audio.gain).connect(audio.ctx.destination);
      share_tap(audio.ctx, audio.node); // what is shared is the stream, before volume and mute
      // What actually goes out, per channel after the volume (an analyser alone would mix to mono).
      const split = audio.ctx.createChannelSplitter(2);
      audio.gain.connect(split);
      audio.analysers = [0, 1].map((ch) => {
        const a = audio.ctx.createAnalyser();
        a.fftSize = 2048;
        split.connect(a, ch);
        return a;
      });
      audio.node.port.onmessage = (e) => { if (session) session.player = e.data; };
      send_profile();
    } catch (e) {
      audio.error = 'Sound cannot play: open this page from http://127.0.0.1 in Chromium, Firefox or Edge.';
    }
    update_start_button();
  })();
  return audio.ready;
}

// The worklet's code: from the document when it carries it (the bundled page, which has no
// folder to load files from), else from its file next to this one.
// A page opened from disk has an opaque origin, so Chromium refuses a worklet from its own Blob
// URL (blob:null/... counts as another origin); a data: URL of the same text loads.
function worklet_url() {
  const inline = document.getElementById('zuzi-worklet-source');
  if (inline && inline.type === 'text/plain') {
    if (from_file) return 'data:text/javascript;base64,' + base64_of(inline.textContent);
    return URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }));
  }
  return 'player-worklet.js';
}

function base64_of(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

function stored_profile() {
  try {
    const v = localStorage.getItem(LATENCY_KEY);
    return Object.hasOwn(LATENCY_PROFILES, v) ? v : 'normal';
  } catch (e) { return 'normal'; }
}
let profile = stored_profile();

function send_profile() {
  if (audio.node) audio.node.port.postMessage({ type: 'profile', choice: profile });
}

// Each choice's label says what it aims at here; beside them, whether the current one still fills
// while its stream is open.
function show_choices(p, open) {
  const words = choice_words(profile, p);
  for (const option of $('profile').options) {
    if (option.textContent !== words.labels[option.value]) option.textContent = words.labels[option.value];
  }
  $('profile-state').textContent = open ? words.state : '';
}

function update_start_button() {
  $('start').hidden = !audio.ctx || audio.ctx.state === 'running';
}

async function connect(text) {
  const parsed = parse_pairing_code(text);
  if (!parsed.ok) { set_status('invalid_code', parsed.message); return; }
  disconnect(false);
  $('retry').hidden = true;
  const s = fresh_session(parsed.code);
  session = s;
  set_note('');
  set_status('connecting');
  $('connect').textContent = 'Disconnect';
  await ensure_audio();
  if (session !== s) return;
  if (audio.node) audio.node.port.postMessage({ type: 'reset' });
  try {
    s.attempt = new ConnectionAttempt(BRIDGE_URL + s.code, {
      make_socket: (url) => new WebSocket(url),
      clock,
      on_open: () => { s.opened = true; if (session === s) set_status('waiting'); },
      on_message: (data) => { if (session === s) on_message(s, data); },
      on_close: (e) => { if (session === s) on_close(s, e); },
      on_give_up: () => { if (session === s) give_up(s); },
    });
  } catch (e) {
    set_status('refused_or_missing');
    return;
  }
  s.ws = s.attempt.ws;
}

// Nothing answered in time: stop waiting, say what may be wrong and offer to try again.
function give_up(s) {
  s.ended_by_page = true;
  set_status('no_answer');
  $('connect').textContent = 'Connect';
  $('retry').hidden = false;
}

function disconnect(by_user) {
  const s = session;
  if (!s) return;
  if (s.attempt) s.attempt.stop_timer();
  if (s.ws && s.ws.readyState <= WebSocket.OPEN) {
    s.ended_by_page = true;
    s.ws.close(1000);
  }
  if (by_user) set_status('stopped');
  $('connect').textContent = 'Connect';
}

// Ends the stream because the plug-in sent something no AudioPacket can be.
function reject_stream(s, detail) {
  s.ended_by_page = true;
  set_status('bad_data', detail + ' The page closed the connection.');
  $('connect').textContent = 'Connect';
  try { s.ws.close(4000, 'bad audio packet'); } catch (e) { /* already closing */ }
}

function on_message(s, data) {
  if (typeof data === 'string') {
    reject_stream(s, 'The plug-in sent a text message; it only ever sends audio.');
    return;
  }
  const p = parse_audio_packet(data);
  if (!p.ok) {
    reject_stream(s, `A message of ${p.length} bytes arrived; audio messages are 4 + 8 × n bytes with n at most 2048.`);
    return;
  }
  const now = clock.now();
  s.packets++;
  if (p.rate !== s.rate && p.rate !== 0) {
    if (s.rate !== 0) set_note(`The sample rate changed from ${s.rate} Hz to ${p.rate} Hz; playback goes on.`);
    s.rate = p.rate;
  }
  if (p.frames === 0) {
    s.keepalives++;
    s.arrival.packet(p.rate, 0, 0);
    if (audio.node) audio.node.port.postMessage({ type: 'gap' });
    return;
  }
  s.audio_packets++;
  s.frames += p.frames;
  s.last_audio_ms = now;
  if (!s.on_air_since) s.on_air_since = now;
  measure(s.meter, p.samples, p.frames);
  if (capture_on && s.capture_bytes < CAPTURE_LIMIT_BYTES) {
    s.capture.push(new Uint8Array(p.samples.buffer.slice(0)));
    s.arrivals.push([performance.timeOrigin + now, p.frames]);
    s.capture_bytes += p.samples.byteLength;
  }
  if (!(p.rate >= MIN_STREAM_RATE && p.rate <= MAX_STREAM_RATE)) {
    s.rate_time_s = s.rate_time_s || 0;
    s.unplayable += p.frames;
    set_note(`The plug-in reports a sample rate of ${p.rate} Hz, which cannot be played; its audio is skipped.`);
    return;
  }
  s.rate_time_s = (s.rate_time_s || 0) + p.frames / p.rate;
  if (recording_on && !recording.add(p.rate, p.samples, p.frames)) {
    recording_on = false;
    set_note('The recording reached its limit of 1 GiB and stopped; press Save to keep it.');
  }
  // Loudness and correlation are measured on the stream itself; a new rate starts them again.
  if (!s.loudness || s.loudness.rate !== p.rate) s.loudness = new LoudnessMeter(p.rate);
  s.loudness.push(p.samples, p.frames);
  if (!s.correlation || s.correlation.rate !== p.rate) s.correlation = new CorrelationMeter(p.rate);
  s.correlation.push(p.samples, p.frames);
  s.arrival.packet(p.rate, p.frames, s.player ? s.player.target_ms : DEFAULT_TARGET_MS);
  s.late = s.arrival.late;
  if (audio.node) {
    audio.node.port.postMessage({ type: 'audio', rate: p.rate, samples: p.samples, frames: p.frames,
      lateness_ms: s.arrival.last_lateness_ms }, [p.samples.buffer]);
  }
}

async function on_close(s, e) {
  s.close_event = { code: e.code, clean: e.wasClean, reason: e.reason };
  $('connect').textContent = 'Connect';
  if (s.ended_by_page) return;
  if (s.opened) {
    // 1006 means no close frame came; a close frame followed at once by the TCP close can
    // still read as unclean, so the code decides, not wasClean.
    set_status(e.code === 1006 ? 'closed_abruptly' : 'closed');
    return;
  }
  // Browsers hide why a WebSocket failed. The page's own server can tell whether anything
  // listens on the plug-in's port: if so, the code was refused; if not, no pairing is active.
  let state = 'refused_or_missing';
  if (from_file) { if (session === s) set_status(state); return; }
  try {
    const r = await fetch('bridge-status', { cache: 'no-store' });
    if (r.ok) state = (await r.json()).listening ? 'refused' : 'no_pairing';
  } catch (err) { /* served without the probe: keep the combined words */ }
  if (session === s) set_status(state);
}

function measure(m, x, frames) {
  let pl = m.peak[0], pr = m.peak[1], sl = 0, sr = 0;
  const ring = view.ring, mask = ring.length - 1;
  for (let k = 0; k < frames; k++) {
    const l = x[2 * k], r = x[2 * k + 1];
    if (!Number.isFinite(l) || !Number.isFinite(r)) continue;
    const al = Math.abs(l), ar = Math.abs(r);
    if (al > pl) pl = al;
    if (ar > pr) pr = ar;
    sl += l * l; sr += r * r;
    ring[view.at++ & mask] = 0.5 * (l + r);
  }
  m.peak[0] = pl; m.peak[1] = pr; m.sum[0] += sl; m.sum[1] += sr; m.n += frames;
}

// [[peak, rms] left, [peak, rms] right] since the last call, holding the last reading briefly.
function take_levels(m, now) {
  if (m.n > 0) {
    m.shown = [0, 1].map((c) => [m.peak[c], Math.sqrt(m.sum[c] / m.n)]);
    m.shown_ms = now;
  } else if (now - m.shown_ms > METER_HOLD_MS) {
    m.shown = [[0, 0], [0, 0]];
  }
  m.peak = [0, 0]; m.sum = [0, 0]; m.n = 0;
  return m.shown;
}

// "12 min 03 s", "4.2 s", "1 h 02 min".
function duration_words(seconds) {
  if (!(seconds >= 0)) return '–';
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const t = Math.floor(seconds), h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, sec = t % 60;
  const two = (v) => String(v).padStart(2, '0');
  return h ? `${h} h ${two(m)} min` : `${m} min ${two(sec)} s`;
}

// What the listener hears behind the plug-in: the network buffer, one render quantum of the
// worklet, and the browser's own output path where it reports it.
function end_to_end_ms(p) {
  if (!p || !audio.ctx) return NaN;
  const ctx = audio.ctx;
  return p.buffered_ms + 128 / ctx.sampleRate * 1000 + (ctx.baseLatency || 0) * 1000 + (ctx.outputLatency || 0) * 1000;
}

function db(v) { return v > 0 ? 20 * Math.log10(v) : -Infinity; }
function bar_percent(v) { const d = db(v); return d <= -60 ? 0 : Math.min(100, (d + 60) / 60 * 100); }
// The loudness bar's height for a reading, on the graph's scale.
function lufs_percent(v) { return Number.isFinite(v) ? Math.max(0, Math.min(100, (v - GRAPH_FLOOR_LUFS) / -GRAPH_FLOOR_LUFS * 100)) : 0; }
function db_text(v) { const d = db(v); return d === -Infinity || d < -99 ? '–∞' : signed_level(d); }

// Where the stream is: 'none' before one opened, 'sound' while audio arrives, 'quiet' while it
// is open without audio, 'ended' once either side closed it.
function stream_phase(s, now) {
  if (!s || !s.opened) return 'none';
  if (s.ended_by_page || !s.ws || s.ws.readyState !== WebSocket.OPEN) return 'ended';
  return now - s.last_audio_ms < AUDIO_GAP_MS ? 'sound' : 'quiet';
}

function refresh() {
  redraws++;
  const s = session;
  const now = clock.now();
  if (s && s.opened && !s.ended_by_page && s.ws && s.ws.readyState === WebSocket.OPEN) {
    const on_air = now - s.last_audio_ms < AUDIO_GAP_MS;
    // Sound arrives but the browser holds the output until a click: say so, not "on air".
    const audible = audio.ctx && audio.ctx.state === 'running';
    const want = on_air ? (audible ? 'on_air' : 'held') : 'waiting';
    if (shown.state !== want) set_status(want);
    if (!on_air) s.on_air_since = 0;
  }
  // Figures belong to a stream: before one opened (refused, no plug-in, a bad code) they read "–".
  // Once it ended, what describes the moment (the buffer, the latency, M, S, the stereo view)
  // reads "–" or is greyed; the session's totals stay, marked as the last session's.
  const phase = stream_phase(s, now);
  const live = phase !== 'none', open = phase === 'sound' || phase === 'quiet', sound = phase === 'sound';
  if (open) s.history_end = now;
  const p = live ? s.player : null;
  const dash = '–';
  $('rate').textContent = live && s.rate ? `${s.rate} Hz` + (audio.ctx ? ` (played at ${audio.ctx.sampleRate} Hz)` : '') : dash;
  $('latency').textContent = open && p ? `${p.buffered_ms.toFixed(1)} ms (aiming at ${p.target_ms.toFixed(0)} ms)` : dash;
  show_choices(p, open);
  const e2e = end_to_end_ms(p);
  $('e2e').textContent = open && Number.isFinite(e2e) && s.frames ? `${e2e.toFixed(1)} ms` : dash;
  $('underruns').textContent = p ? String(p.underruns) + (p.overflows ? `, ${p.overflows} skips when too full` : '') : dash;
  $('late').textContent = live ? String(s.late) : dash;
  $('elapsed').textContent = open && s.on_air_since ? duration_words((now - s.on_air_since) / 1000) : dash;
  $('received').textContent = live && s.rate_time_s !== undefined ? `${duration_words(s.rate_time_s)} received` : dash;
  $('counts').textContent = live ? `${s.frames} frames in ${s.audio_packets} packets, ${s.keepalives} keep-alives` : dash;
  const levels = s ? take_levels(s.meter, now) : [[0, 0], [0, 0]];
  for (const [ch, [peak, rms]] of [['l', levels[0]], ['r', levels[1]]]) {
    $('rms-' + ch).style.width = bar_percent(rms) + '%';
    $('peak-' + ch).style.left = bar_percent(peak) + '%';
    $('db-' + ch).textContent = db_text(peak);
  }
  const corr = sound && s.correlation ? s.correlation.value() : null;
  $('correlation').textContent = corr === null ? dash : (corr >= 0 ? '+' : '') + corr.toFixed(2);
  $('correlation-dot').style.left = `${((corr || 0) + 1) * 50}%`;
  $('correlation-dot').hidden = corr === null;
  for (const id of ['stereo', 'spectrum-block']) $(id).classList.toggle('stale', live && !sound);
  view.sound = sound;
  const r = live && s.loudness ? s.loudness.readings() : null;
  const now_r = sound ? r : null;
  const lu = (v) => (Number.isFinite(v) ? v.toFixed(1) : '–');
  $('lufs-m').textContent = now_r ? signed_level(now_r.momentary) : dash;
  $('lufs-s').textContent = now_r ? signed_level(now_r.short_term) : dash;
  for (const el of document.querySelectorAll('#loudness .reading.live')) el.classList.toggle('stale', live && !sound);
  $('lufs-i').textContent = r ? signed_level(r.integrated) : dash;
  $('lra').textContent = r ? lu(r.lra) : dash;
  $('lufs-m-max').textContent = r ? signed_level(r.max_momentary) : dash;
  $('lufs-s-max').textContent = r ? signed_level(r.max_short_term) : dash;
  $('true-peak').textContent = r ? signed_level(r.true_peak) : dash;
  $('true-peak').className = r ? true_peak_class(r.true_peak) : '';
  $('last-session').hidden = !(phase === 'ended' && r);
  const target = target_lufs();
  $('lbar-fill').style.height = `${now_r ? lufs_percent(now_r.momentary) : 0}%`;
  $('lbar-target').style.bottom = `${lufs_percent(target)}%`;
  $('lbar-target').hidden = !Number.isFinite(target);
  if (open && s.loudness && now - s.history.last_t() >= HISTORY_STEP_MS) s.history.push(now, sound ? r.short_term : NaN);
  view.graph = live ? { history: s.history, end: s.history_end, integrated: r ? r.integrated : NaN }
    : { history: EMPTY_HISTORY, end: now, integrated: NaN };
  $('loudness-graph').classList.toggle('stale', phase === 'ended');
  $('record').textContent = recording_on ? 'Stop recording' : 'Record';
  $('record').setAttribute('aria-pressed', String(recording_on));
  $('save').disabled = !recording || recording_on || recording.bytes === 0;
  $('record-info').textContent = recording
    ? `${duration_words(recording.seconds())}, ${(recording.bytes / 1048576).toFixed(1)} MB in ${recording.files.length} file${recording.files.length === 1 ? '' : 's'}`
    : '';
  if (audio.error && $('status-note').textContent !== audio.error && !(s && s.note)) $('status-note').textContent = audio.error;
}

function apply_volume() {
  if (audio.gain) audio.gain.gain.setTargetAtTime(muted ? 0 : volume, audio.ctx.currentTime, 0.015);
  $('mute').setAttribute('aria-pressed', String(muted));
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('volume-value').textContent = `${Math.round(volume * 100)} %`;
}

$('pair').addEventListener('submit', (e) => {
  e.preventDefault();
  if (session && session.ws && session.ws.readyState <= WebSocket.OPEN && !session.ended_by_page) disconnect(true);
  else connect($('code').value);
});
$('start').addEventListener('click', () => ensure_audio());
$('retry').addEventListener('click', () => connect($('code').value));
function draw_view() {
  view.scheduled = false;
  if (document.visibilityState === 'hidden') return;   // resumed by visibilitychange
  view.drawn++;
  draw_spectrum_view();
  draw_graph();
  schedule_view();
}

// The block spans a third of a second: a new spectrum every 1/30 s of stream is smooth enough and
// keeps the transform's cost off most display frames. The empty axes change only with the rate,
// the size or the theme.
function draw_spectrum_view() {
  const canvas = $('spectrum'), rate = session && session.rate;
  if (view.sound && rate && session.frames) {
    if (view.at - view.spectrum_at < rate / SPECTRUM_PER_S) return;
    view.spectrum_at = view.at;
    const n = view.ring.length, x = view.block;
    for (let i = 0; i < n; i++) x[i] = view.ring[(view.at + i) & (n - 1)];
    if (view.edges_rate !== rate) {
      view.edges = Array.from({ length: SPECTRUM_BANDS + 1 }, (_, i) => band_edge_hz(i, rate));
      view.edges_rate = rate;
    }
    draw_spectrum(canvas, rate, log_spectrum(x, rate, SPECTRUM_BANDS, view.bands), view.edges);
    view.blank = '';
    return;
  }
  view.spectrum_at = -Infinity;
  const blank = `${rate} ${canvas.clientWidth} ${canvas.clientHeight} ${window.devicePixelRatio}`;
  if (view.blank !== blank) { draw_spectrum(canvas, rate, null, null); view.blank = blank; }
}

function draw_graph() {
  if (!view.graph) return;
  const gr = view.graph;
  draw_loudness($('loudness-graph'), gr.history, gr.end, gr.integrated, target_lufs());
  view.graph = null;
}
function schedule_view() {
  if (view.scheduled || document.visibilityState === 'hidden') return;
  view.scheduled = true;
  requestAnimationFrame(draw_view);
}
document.addEventListener('visibilitychange', schedule_view);
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
  forget_colours();
  view.blank = '';
  view.spectrum_at = -Infinity;
  refresh();
});
schedule_view();

$('record').addEventListener('click', () => {
  if (!recording_on) recording = new Recording();
  recording_on = !recording_on;
  refresh();
});
$('save').addEventListener('click', () => {
  if (!recording) return;
  // One download per file: a rate change started a new one, as the recorder does.
  recording.blobs().forEach((f, i) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(f.blob);
    a.download = i === 0 ? 'zuzi-recording.wav' : `zuzi-recording.${i + 1}.wav`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  });
});
$('loudness-reset').addEventListener('click', () => {
  if (session && session.loudness) { session.loudness.reset(); session.history = new LoudnessHistory(); }
  refresh();
});
$('max-reset').addEventListener('click', () => { if (session && session.loudness) session.loudness.reset_maxima(); refresh(); });

// The loudness target: one of the usual ones or the user's own, remembered by the browser.
function stored_target() {
  try {
    const v = JSON.parse(localStorage.getItem(TARGET_KEY));
    if (v && typeof v.choice === 'string' && Number.isFinite(v.custom)) return v;
  } catch (e) { /* nothing stored, or private mode */ }
  return { choice: '-23', custom: -18 };
}
let target = stored_target();
function target_lufs() {
  const v = target.choice === 'custom' ? target.custom : Number(target.choice);
  return Number.isFinite(v) ? Math.max(GRAPH_FLOOR_LUFS, Math.min(0, v)) : NaN;
}
function show_target() {
  $('target').value = target.choice;
  if ($('target').value !== target.choice) { target.choice = '-23'; $('target').value = '-23'; }
  $('target-custom').value = String(target.custom);
  $('target-custom').hidden = target.choice !== 'custom';
}
function choose_target() {
  const custom = Number($('target-custom').value);
  target = { choice: $('target').value, custom: Number.isFinite(custom) && $('target-custom').value !== '' ? custom : target.custom };
  try { localStorage.setItem(TARGET_KEY, JSON.stringify(target)); } catch (e) { /* private mode: this visit only */ }
  $('target-custom').hidden = target.choice !== 'custom';
  refresh();
}
show_target();
$('target').addEventListener('change', choose_target);
$('target-custom').addEventListener('input', choose_target);
$('profile').value = profile;
$('profile').addEventListener('change', () => {
  profile = Object.hasOwn(LATENCY_PROFILES, $('profile').value) ? $('profile').value : 'normal';
  try { localStorage.setItem(LATENCY_KEY, profile); } catch (e) { /* private mode: this visit only */ }
  send_profile();
});
$('volume').addEventListener('input', () => { volume = $('volume').value / 100; apply_volume(); });
$('mute').addEventListener('click', () => { muted = !muted; apply_volume(); });
apply_volume();
setInterval(refresh, 100);
refresh();

// What tests and the demo read back: the status, the raw samples received, the output level.
window.zuzi = {
  status: () => ({ state: shown.state, title: $('status-title').textContent, detail: $('status-detail').textContent }),
  figures: () => session && { frames: session.frames, packets: session.packets, audio_packets: session.audio_packets,
    keepalives: session.keepalives, late: session.late, rate: session.rate, player: session.player },
  close_event: () => session && session.close_event,
  audio_state: () => (audio.ctx ? audio.ctx.state : 'none'),
  profile: () => profile,
  frames_drawn: () => view.drawn,
  // Where the spectrum draws a frequency and a level, in the canvas's own pixels.
  spectrum_at: (hz, db) => {
    const c = $('spectrum'), ratio = c.width / c.clientWidth;
    const a = spectrum_axes(c.clientWidth, c.clientHeight, session && session.rate);
    return [a.x(hz) * ratio, a.y(db) * ratio];
  },
  redraws: () => redraws,
  loudness: () => (session && session.loudness ? session.loudness.readings() : null),
  captured_base64: () => {
    if (!session) return '';
    let out = '';
    for (const chunk of session.capture) {
      for (let i = 0; i < chunk.length; i += 0x8000) out += String.fromCharCode.apply(null, chunk.subarray(i, i + 0x8000));
    }
    return btoa(out);
  },
  // [wall-clock ms, frames] of each captured audio packet, for latency figures.
  arrivals: () => (session ? session.arrivals : []),
  // Peak of the last 2048 output samples after the volume, the louder channel.
  output_peak: () => {
    let m = 0;
    for (const a of audio.analysers) {
      const buf = new Float32Array(a.fftSize);
      a.getFloatTimeDomainData(buf);
      for (const v of buf) m = Math.max(m, Math.abs(v));
    }
    return m;
  },
};

const preset = query.get('code');
if (preset) {
  $('code').value = preset;
  connect(preset);
}
