// A small client of the media server's WebSocket API, for the Share panel and the listener page:
// one session per socket, plugin handles, transactions matched to their answers, keep-alives,
// trickled candidates queued until the remote description is set, and the SDP edits that keep
// Opus in stereo.

const PROTOCOL = 'janus-protocol';
const KEEPALIVE_MS = 20000;        // the server drops a session after 60 s without one
const REQUEST_TIMEOUT_MS = 10000;

// Error codes of the VideoRoom plugin that the pages tell apart.
export const NO_SUCH_ROOM = 426;
export const NO_SUCH_FEED = 428;
export const ROOM_EXISTS = 427;
export const UNAUTHORIZED = 433;
export const PUBLISHERS_FULL = 432;

export class JanusError extends Error {
  constructor(code, reason) {
    super(reason || `error ${code}`);
    this.code = code;
  }
}

export function random_token(bytes = 16) {
  const b = crypto.getRandomValues(new Uint8Array(bytes));
  return btoa(String.fromCharCode(...b)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// A random id the server takes as a number: positive and exactly representable in JSON and JS.
export function random_id() {
  const w = crypto.getRandomValues(new Uint32Array(2));
  return (w[0] & 0xfffff) * 0x100000000 + w[1] + 1;
}

export class JanusSession {
  static trace = [];
  // Resolves once the socket is open and the server has made a session; rejects with a
  // JanusError (code 0 when the server cannot be reached at all).
  static open(url, timeout_ms = 6000) {
    return new Promise((resolve, reject) => {
      let ws;
      try { ws = new WebSocket(url, PROTOCOL); } catch (e) { reject(new JanusError(0, 'not a server address')); return; }
      const timer = setTimeout(() => { ws.close(); reject(new JanusError(0, 'no answer')); }, timeout_ms);
      ws.onerror = () => {};
      ws.onclose = () => { clearTimeout(timer); reject(new JanusError(0, 'unreachable')); };
      ws.onopen = async () => {
        clearTimeout(timer);
        const s = new JanusSession(ws);
        try {
          const r = await s.send({ janus: 'create' });
          s.id = r.data.id;
          s.keepalive = setInterval(() => s.send({ janus: 'keepalive' }).catch(() => {}), KEEPALIVE_MS);
          resolve(s);
        } catch (e) {
          ws.close();
          reject(e);
        }
      };
    });
  }

  constructor(ws) {
    this.ws = ws;
    this.id = 0;
    this.pending = new Map();
    this.handles = new Map();
    this.closed = false;
    this.onclose = () => {};
    ws.onmessage = (e) => this.dispatch(e.data);
    ws.onclose = () => this.lost();
  }

  send(msg) {
    if (this.closed) return Promise.reject(new JanusError(0, 'closed'));
    const transaction = random_token(9);
    const body = { ...msg, transaction };
    if (this.id) body.session_id = this.id;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(transaction);
        reject(new JanusError(0, 'no answer'));
      }, REQUEST_TIMEOUT_MS);
      this.pending.set(transaction, { resolve, reject, timer });
      this.ws.send(JSON.stringify(body));
    });
  }

  dispatch(text) {
    let msg;
    try { msg = JSON.parse(text); } catch (e) { return; }
    if (!msg || typeof msg !== 'object') return;
    JanusSession.trace.push(`${msg.janus} ${msg.sender || ''} ${msg.plugindata ? JSON.stringify(msg.plugindata.data) : ''}`.slice(0, 200));
    if (JanusSession.trace.length > 60) JanusSession.trace.shift();
    const waiter = msg.transaction && this.pending.get(msg.transaction);
    // An asynchronous plugin request is acknowledged first; its answer is the event that follows.
    if (waiter && msg.janus !== 'ack') {
      this.pending.delete(msg.transaction);
      clearTimeout(waiter.timer);
      if (msg.janus === 'error') waiter.reject(new JanusError(msg.error && msg.error.code, msg.error && msg.error.reason));
      else waiter.resolve(msg);
      return;
    }
    if (waiter || msg.janus === 'ack') return;
    if (msg.janus === 'timeout') { this.close(); return; }
    const h = this.handles.get(msg.sender);
    if (h) h.deliver(msg);
  }

  async attach(plugin) {
    const r = await this.send({ janus: 'attach', plugin });
    const h = new JanusHandle(this, r.data.id);
    this.handles.set(h.id, h);
    return h;
  }

  lost() {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.keepalive);
    for (const w of this.pending.values()) { clearTimeout(w.timer); w.reject(new JanusError(0, 'connection lost')); }
    this.pending.clear();
    this.onclose();
  }

  close() {
    if (this.closed) return;
    try { this.ws.send(JSON.stringify({ janus: 'destroy', session_id: this.id, transaction: random_token(9) })); } catch (e) { /* gone */ }
    this.onclose = () => {};
    this.lost();
    this.ws.close();
  }
}

export class JanusHandle {
  constructor(session, id) {
    this.session = session;
    this.id = id;
    this.pc = null;
    this.queued = [];               // the server's candidates that came before its description
    this.on_event = () => {};       // (plugin data, jsep) of an event nobody asked for
    this.on_hangup = () => {};
    this.on_webrtcup = () => {};
  }

  // Sends a plugin request; resolves with {data, jsep}, rejects with the plugin's error code.
  async message(body, jsep) {
    const msg = { janus: 'message', handle_id: this.id, body };
    if (jsep) msg.jsep = jsep;
    const r = await this.session.send(msg);
    const data = (r.plugindata && r.plugindata.data) || {};
    if (data.error_code) throw new JanusError(data.error_code, data.error);
    return { data, jsep: r.jsep };
  }

  // Hands our ICE candidates to the server as the browser finds them.
  bind(pc) {
    this.pc = pc;
    pc.addEventListener('icecandidate', (e) => {
      const candidate = e.candidate && e.candidate.candidate ? e.candidate.toJSON() : { completed: true };
      this.session.send({ janus: 'trickle', handle_id: this.id, candidate }).catch(() => {});
    });
  }

  async set_remote(desc) {
    await this.pc.setRemoteDescription(desc);
    for (const c of this.queued.splice(0)) await this.pc.addIceCandidate(c).catch(() => {});
  }

  deliver(msg) {
    if (msg.janus === 'trickle') {
      const c = msg.candidate;
      if (!c || c.completed) return;
      if (this.pc && this.pc.remoteDescription) this.pc.addIceCandidate(c).catch(() => {});
      else this.queued.push(c);
    } else if (msg.janus === 'event') {
      this.on_event((msg.plugindata && msg.plugindata.data) || {}, msg.jsep);
    } else if (msg.janus === 'hangup' || msg.janus === 'detached') {
      this.on_hangup(msg.reason || msg.janus);
    } else if (msg.janus === 'webrtcup') {
      this.on_webrtcup();
    }
  }
}

// Marks every Opus payload type of an SDP as stereo, and sets what the server must not lose
// (in-band FEC on, DTX off); the sender's bit rate is set on the sender itself.
export function opus_stereo(sdp) {
  const pts = [...sdp.matchAll(/^a=rtpmap:(\d+) opus\/48000\/2\r?$/gim)].map((m) => m[1]);
  let out = sdp;
  for (const pt of pts) {
    const fmtp = new RegExp(`^a=fmtp:${pt} (.*?)(\\r?)$`, 'm');
    const want = { stereo: '1', 'sprop-stereo': '1', useinbandfec: '1', usedtx: '0' };
    if (fmtp.test(out)) {
      out = out.replace(fmtp, (line, params, cr) => {
        const kept = params.split(';').map((p) => p.trim()).filter((p) => p && !Object.hasOwn(want, p.split('=')[0]));
        return `a=fmtp:${pt} ` + [...kept, ...Object.entries(want).map(([k, v]) => `${k}=${v}`)].join(';') + cr;
      });
    } else {
      out = out.replace(new RegExp(`^(a=rtpmap:${pt} opus/48000/2)(\\r?)$`, 'im'),
        (line, rtpmap, cr) => `${rtpmap}${cr}\na=fmtp:${pt} ${Object.entries(want).map(([k, v]) => `${k}=${v}`).join(';')}${cr}`);
    }
  }
  return out;
}
