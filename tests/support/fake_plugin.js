// A stand-in for the plug-in's bridge for the page's and the recorder's tests: admits one
// WebSocket per code on the exact path and Host, answers anything else with the bare 403, and
// lets a test script what the stream carries. Binds 127.0.0.1:39741 only; never used in the product.
import http from 'node:http';
import { WebSocketServer } from 'ws';
import { encode_audio_packet } from '../../web/page/packet.js';

export const BRIDGE_PORT = 39741;
const FORBIDDEN = 'HTTP/1.1 403 Forbidden\r\n\r\n';

export class FakePlugin {
  constructor() {
    this.code = null;
    this.requests = [];
    this.waiters = [];
    this.sessions = [];
    this.http = http.createServer((req, res) => { res.socket.destroy(); });
    this.wss = new WebSocketServer({ noServer: true, perMessageDeflate: false });
    this.http.on('upgrade', (req, socket, head) => this.on_upgrade(req, socket, head));
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(BRIDGE_PORT, '127.0.0.1', () => resolve(this));
    });
  }

  close() {
    for (const s of this.sessions) s.drop();
    return new Promise((resolve) => this.http.close(() => resolve()));
  }

  // Like the editor's button: from now on this code, and only it, is admitted once.
  set_code(code) { this.code = code === null ? null : String(code); }

  on_upgrade(req, socket, head) {
    const path = req.url.split('?')[0];
    const host = req.headers.host;
    const admitted = this.code !== null && path === '/' + this.code && host === `127.0.0.1:${BRIDGE_PORT}`;
    this.requests.push({ path: req.url, host, admitted });
    if (!admitted) { socket.end(FORBIDDEN); return; }
    this.code = null;
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const s = new FakeSession(ws);
      this.sessions.push(s);
      const w = this.waiters.shift();
      if (w) w(s);
    });
  }

  // Resolves with the next admitted session; rejects when none comes within give_up_ms, so that a
  // page or recorder that never connects fails its case instead of hanging the run.
  next_session(give_up_ms = 30000) {
    return new Promise((resolve, reject) => {
      const waiter = (s) => { clearTimeout(timer); resolve(s); };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no connection admitted within ${give_up_ms / 1000} s`));
      }, give_up_ms);
      timer.unref();
      this.waiters.push(waiter);
    });
  }
}

export class FakeSession {
  constructor(ws) {
    this.ws = ws;
    this.received = [];
    this.closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    ws.on('message', (data, binary) => this.received.push({ data, binary }));
    ws.on('error', () => {});
  }

  send_packet(rate, samples) { this.ws.send(encode_audio_packet(rate, samples), { binary: true }); }
  send_raw(bytes) { this.ws.send(bytes, { binary: true }); }
  send_text(text) { this.ws.send(text); }
  keepalive(rate) { this.send_packet(rate, new Float32Array(0)); }
  // A close frame with no status code, as the plug-in sends.
  close() { this.ws.close(); }
  // The connection vanishes without a close frame.
  drop() { this.ws.terminate(); }

  // Sends the frames in packets of `block` frames, paced like a host's audio blocks, until they
  // run out, the connection closes or `until` (an AbortSignal) is aborted. Resolves with the
  // number of frames sent: a test can play "until it has seen enough", however slow the machine.
  async play(rate, samples, block = 512, { until = null } = {}) {
    const frames = samples.length / 2;
    const start = performance.now();
    for (let at = 0; at < frames; at += block) {
      const n = Math.min(block, frames - at);
      const due = start + (at + n) / rate * 1000;
      const wait = due - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      if (this.ws.readyState !== this.ws.OPEN || (until && until.aborted)) return at;
      this.send_packet(rate, samples.subarray(2 * at, 2 * (at + n)));
    }
    return frames;
  }

  // Plays like play() until stop() is called; stop() resolves with the frames sent.
  keep_playing(rate, samples, block = 512) {
    const stop = new AbortController();
    const done = this.play(rate, samples, block, { until: stop.signal });
    return { done, stop: () => { stop.abort(); return done; } };
  }
}

// Frames whose every sample is distinct and exactly representable: frame k carries
// (2k+1)/2^24 on the left and -(2k+2)/2^24 on the right, a quiet ramp that is never silent.
export function known_sequence(frames, first = 0) {
  const s = new Float32Array(frames * 2);
  for (let k = 0; k < frames; k++) {
    s[2 * k] = (2 * (first + k) + 1) / 16777216;
    s[2 * k + 1] = -(2 * (first + k) + 2) / 16777216;
  }
  return s;
}

export function sine(frames, rate, hz, amp = 0.5) {
  const s = new Float32Array(frames * 2);
  for (let k = 0; k < frames; k++) s[2 * k] = s[2 * k + 1] = amp * Math.sin(2 * Math.PI * hz * k / rate);
  return s;
}
