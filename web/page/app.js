// The page's controller: reads the code, opens the plug-in's WebSocket, hands audio to the
// player worklet and keeps the status, meters and figures up to date. Never lets an error
// escape as a stack trace: every failure ends in a status the user can read.
import { parse_pairing_code } from './code.js';
import { parse_audio_packet } from './packet.js';
import { ArrivalClock } from './arrival.js';
import { status_words } from './status.js';
import { MIN_STREAM_RATE, MAX_STREAM_RATE } from './jitter.js';

const BRIDGE_URL = 'ws://127.0.0.1:39741/';
const AUDIO_GAP_MS = 500;          // no audio for this long: "waiting for audio"
const DEFAULT_TARGET_MS = 30;      // lateness threshold until the player reports its target
const CAPTURE_LIMIT_BYTES = 64 << 20;

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const capture_on = query.get('capture') === '1';

const audio = { ctx: null, node: null, gain: null, analysers: [], error: '' };
let volume = 0.8, muted = false;
let session = null;                 // the current connection and its figures
let shown = { state: 'idle', detail: '' };

function fresh_session(code) {
  return {
    code, ws: null, opened: false, ended_by_page: false,
    packets: 0, audio_packets: 0, keepalives: 0, frames: 0, late: 0, unplayable: 0,
    rate: 0, last_audio_ms: -Infinity, arrival: new ArrivalClock(), note: '',
    player: null, capture: [], capture_bytes: 0, arrivals: [],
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
      await audio.ctx.audioWorklet.addModule('player-worklet.js');
      audio.node = new AudioWorkletNode(audio.ctx, 'zuzi-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      });
      audio.gain = audio.ctx.createGain();
      audio.gain.gain.value = muted ? 0 : volume;
      audio.node.connect(audio.gain).connect(audio.ctx.destination);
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
    } catch (e) {
      audio.error = 'Sound cannot play: open this page from http://127.0.0.1 in Chromium, Firefox or Edge.';
    }
    update_start_button();
  })();
  return audio.ready;
}

function update_start_button() {
  $('start').hidden = !audio.ctx || audio.ctx.state === 'running';
}

async function connect(text) {
  const parsed = parse_pairing_code(text);
  if (!parsed.ok) { set_status('invalid_code', parsed.message); return; }
  disconnect(false);
  const s = fresh_session(parsed.code);
  session = s;
  set_note('');
  set_status('connecting');
  $('connect').textContent = 'Disconnect';
  await ensure_audio();
  if (session !== s) return;
  if (audio.node) audio.node.port.postMessage({ type: 'reset' });
  try {
    s.ws = new WebSocket(BRIDGE_URL + s.code);
  } catch (e) {
    set_status('refused_or_missing');
    return;
  }
  s.ws.binaryType = 'arraybuffer';
  s.ws.onopen = () => { s.opened = true; if (session === s) set_status('waiting'); };
  s.ws.onmessage = (e) => { if (session === s) on_message(s, e.data); };
  s.ws.onclose = (e) => { if (session === s) on_close(s, e); };
}

function disconnect(by_user) {
  const s = session;
  if (!s) return;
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
  const now = performance.now();
  s.packets++;
  if (p.rate !== s.rate && p.rate !== 0) {
    if (s.rate !== 0) set_note(`The sample rate changed from ${s.rate} Hz to ${p.rate} Hz; playback goes on.`);
    s.rate = p.rate;
  }
  if (p.frames === 0) {
    s.keepalives++;
    s.arrival.observe(now, p.rate, 0);
    if (audio.node) audio.node.port.postMessage({ type: 'gap' });
    return;
  }
  s.audio_packets++;
  s.frames += p.frames;
  s.last_audio_ms = now;
  if (capture_on && s.capture_bytes < CAPTURE_LIMIT_BYTES) {
    s.capture.push(new Uint8Array(p.samples.buffer.slice(0)));
    s.arrivals.push([performance.timeOrigin + now, p.frames]);
    s.capture_bytes += p.samples.byteLength;
  }
  if (!(p.rate >= MIN_STREAM_RATE && p.rate <= MAX_STREAM_RATE)) {
    s.unplayable += p.frames;
    set_note(`The plug-in reports a sample rate of ${p.rate} Hz, which cannot be played; its audio is skipped.`);
    return;
  }
  const lateness = s.arrival.observe(now, p.rate, p.frames);
  if (lateness > (s.player ? s.player.target_ms : DEFAULT_TARGET_MS)) {
    s.late++;
    s.arrival.rebase();
  }
  if (audio.node) {
    audio.node.port.postMessage({ type: 'audio', rate: p.rate, samples: p.samples, frames: p.frames }, [p.samples.buffer]);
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
  try {
    const r = await fetch('bridge-status', { cache: 'no-store' });
    if (r.ok) state = (await r.json()).listening ? 'refused' : 'no_pairing';
  } catch (err) { /* served without the probe: keep the combined words */ }
  if (session === s) set_status(state);
}

function db(v) { return v > 0 ? 20 * Math.log10(v) : -Infinity; }
function bar_percent(v) { const d = db(v); return d <= -60 ? 0 : Math.min(100, (d + 60) / 60 * 100); }
function db_text(v) { const d = db(v); return d === -Infinity || d < -99 ? '–∞' : d.toFixed(1); }

function refresh() {
  const s = session;
  if (s && s.opened && !s.ended_by_page && s.ws && s.ws.readyState === WebSocket.OPEN) {
    const on_air = performance.now() - s.last_audio_ms < AUDIO_GAP_MS;
    const want = on_air ? 'on_air' : 'waiting';
    if (shown.state !== want) set_status(want);
  }
  const p = s && s.player;
  $('rate').textContent = s && s.rate ? `${s.rate} Hz` + (audio.ctx ? ` (played at ${audio.ctx.sampleRate} Hz)` : '') : '–';
  $('latency').textContent = p ? `${p.buffered_ms.toFixed(1)} ms (aiming at ${p.target_ms.toFixed(0)} ms)` : '–';
  $('underruns').textContent = p ? String(p.underruns) + (p.overflows ? `, ${p.overflows} skips when too full` : '') : '0';
  $('late').textContent = s ? String(s.late) : '0';
  $('received').textContent = s ? `${s.frames} frames in ${s.audio_packets} packets, ${s.keepalives} keep-alives` : '–';
  for (const [ch, peak, rms] of [['l', p ? p.peak_l : 0, p ? p.rms_l : 0], ['r', p ? p.peak_r : 0, p ? p.rms_r : 0]]) {
    $('rms-' + ch).style.width = bar_percent(rms) + '%';
    $('peak-' + ch).style.left = bar_percent(peak) + '%';
    $('db-' + ch).textContent = db_text(peak);
  }
  if (audio.error && $('status-note').textContent !== audio.error && !(s && s.note)) $('status-note').textContent = audio.error;
}

function apply_volume() {
  if (audio.gain) audio.gain.gain.setTargetAtTime(muted ? 0 : volume, audio.ctx.currentTime, 0.015);
  $('mute').setAttribute('aria-pressed', String(muted));
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
}

$('pair').addEventListener('submit', (e) => {
  e.preventDefault();
  if (session && session.ws && session.ws.readyState <= WebSocket.OPEN && !session.ended_by_page) disconnect(true);
  else connect($('code').value);
});
$('start').addEventListener('click', () => ensure_audio());
$('volume').addEventListener('input', () => { volume = $('volume').value / 100; apply_volume(); });
$('mute').addEventListener('click', () => { muted = !muted; apply_volume(); });
setInterval(refresh, 100);

// What tests and the demo read back: the status, the raw samples received, the output level.
window.zuzi = {
  status: () => ({ state: shown.state, title: $('status-title').textContent, detail: $('status-detail').textContent }),
  figures: () => session && { frames: session.frames, packets: session.packets, audio_packets: session.audio_packets,
    keepalives: session.keepalives, late: session.late, rate: session.rate, player: session.player },
  close_event: () => session && session.close_event,
  audio_state: () => (audio.ctx ? audio.ctx.state : 'none'),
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
