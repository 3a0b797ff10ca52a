// The Share panel of the receiver page: opens a private room on a media server the user names,
// publishes what the page receives (before its volume and mute) as stereo Opus, and hands out a
// listener link. The sharing key never leaves this page except to that server; the room's secret
// never leaves it at all.
import { JanusSession, PUBLISHERS_FULL, ROOM_EXISTS, UNAUTHORIZED, opus_stereo, random_id, random_token } from './share-janus.js';
import { default_listener_page, make_link } from './share-link.js';
import { edge_down, edge_farewell, edge_link, edge_up, make_edge } from './share-edge.js';

const KEY_STORE = 'zuzi.share.key';
const SERVER_STORE = 'zuzi.share.server';
const EDGE_STORE = 'zuzi.share.edge';
const EDGE_KEY_STORE = 'zuzi.share.edge_key';
const DEFAULT_SERVER = 'ws://127.0.0.1:8188/';
const QUALITIES = [128, 256, 510];
const STATS_MS = 1000;
const RECONNECT_MS = 2000;
const ON_AIR = 'Sharing: listeners with the link hear this page\'s stream.';

const $ = (id) => document.getElementById(id);
const tap = { ctx: null, node: null, dest: null };
let share = null;                  // the running share, or null
let words = { state: 'idle', text: '' };

function stored(name) { try { return localStorage.getItem(name) || ''; } catch (e) { return ''; } }
function store(name, value) { try { if (value) localStorage.setItem(name, value); else localStorage.removeItem(name); } catch (e) { /* private mode */ } }

// Called by the page once its player exists: the panel taps the player's output before the volume.
export function share_tap(ctx, node) {
  if (tap.dest) return;
  tap.ctx = ctx;
  tap.node = node;
  tap.dest = ctx.createMediaStreamDestination();
  tap.dest.channelCount = 2;
  tap.dest.channelCountMode = 'explicit';
  node.connect(tap.dest);
}

const PANEL = `
  <h2>Share</h2>
  <label for="share-server">Sharing server</label>
  <input id="share-server" spellcheck="false" autocomplete="off">
  <label for="share-key">Sharing key (from the server's first start)</label>
  <input id="share-key" type="password" spellcheck="false" autocomplete="off">
  <label for="share-pair-code">Or, with the sharing server on this computer, the pairing code it shows</label>
  <div class="row"><input id="share-pair-code" inputmode="numeric" autocomplete="off" placeholder="1234 5678"><button id="share-pair" type="button">Pair</button></div>
  <label for="share-edge">Edge server (optional: listeners are sent there)</label>
  <input id="share-edge" spellcheck="false" autocomplete="off" placeholder="none">
  <label for="share-edge-key">The edge server's sharing key (empty: the same key)</label>
  <input id="share-edge-key" type="password" spellcheck="false" autocomplete="off">
  <label class="inline"><input id="share-remember" type="checkbox"> remember the keys in this browser</label>
  <label for="share-quality">Quality</label>
  <select id="share-quality">${QUALITIES.map((q) => `<option value="${q}"${q === 256 ? ' selected' : ''}>${q} kb/s</option>`).join('')}</select>
  <div class="row"><button id="share-start" type="button">Start sharing</button></div>
  <div id="share-status" role="status" aria-live="polite"></div>
  <div id="share-live" hidden>
    <label for="share-link">Listener link (whoever has it can listen)</label>
    <div class="row"><input id="share-link" readonly><button id="share-copy" type="button">Copy</button></div>
    <canvas id="share-qr" width="200" height="200" aria-label="The listener link as a QR code"></canvas>
    <table id="share-figures">
      <tr><th>Listeners</th><td id="share-listeners">–</td></tr>
      <tr><th>Sent</th><td id="share-bitrate">–</td></tr>
      <tr><th>Loss reported by the server</th><td id="share-loss">–</td></tr>
    </table>
  </div>`;

function say(state, text) {
  words = { state, text };
  $('share-status').dataset.state = state;
  $('share-status').textContent = text;
}

export function install_share_panel(section) {
  section.innerHTML = PANEL;
  $('share-server').value = stored(SERVER_STORE) || DEFAULT_SERVER;
  $('share-key').value = stored(KEY_STORE);
  $('share-edge').value = stored(EDGE_STORE);
  $('share-edge-key').value = stored(EDGE_KEY_STORE);
  $('share-remember').checked = Boolean(stored(KEY_STORE));
  $('share-start').addEventListener('click', () => (share ? stop_sharing() : start_sharing()));
  $('share-copy').addEventListener('click', () => {
    navigator.clipboard.writeText($('share-link').value).then(() => say(words.state, 'Link copied.'), () => $('share-link').select());
  });
  $('share-quality').addEventListener('change', () => { if (share) set_bitrate(share); });
  $('share-pair').addEventListener('click', pair_with_local_server);
  say('idle', 'Shares what this page receives, to listeners with a link, through the server above.');
  // Closing the page ends the share as Stop would: the room would otherwise stay until the server restarts.
  window.addEventListener('pagehide', () => {
    const s = share;
    if (!s || !s.session || s.session.closed) return;
    try {
      s.session.ws.send(JSON.stringify({ janus: 'message', session_id: s.session.id, handle_id: s.handle.id,
        transaction: random_token(9), body: { request: 'destroy', room: s.room, secret: s.secret } }));
    } catch (e) { /* the server is gone already */ }
    edge_farewell(s.edge);
  });
  setInterval(() => { if (share) poll(share); }, STATS_MS);
}

// The server beside the listener page pairs pages on its own computer: the code it shows buys
// its sharing key once.
async function pair_with_local_server() {
  const server = $('share-server').value.trim();
  const page = default_listener_page(server);
  if (!page.startsWith('http://127.0.0.1:')) {
    say('error', 'Pairing works with a sharing server on this computer (ws://127.0.0.1:…); for another server, type its key.');
    return;
  }
  const code = $('share-pair-code').value.replace(/\s+/g, '');
  if (!/^[0-9]{8}$/.test(code)) { say('error', 'The pairing code has eight digits.'); return; }
  const url = `${page}pair`;
  let answer;
  try {
    answer = await fetch(url, { method: 'POST', body: code, headers: { 'Content-Type': 'text/plain' }, cache: 'no-store' });
  } catch (e) {
    say('error', `No sharing server answers at ${url}: is scripts/share-server.sh running?`);
    return;
  }
  if (answer.status === 403) {
    say('error', 'The server did not accept this pairing code. It shows a new code after each pairing and after a few wrong tries.');
    return;
  }
  const key = answer.ok ? (await answer.text().catch(() => '')).trim() : '';
  if (!key) { say('error', `The sharing server could not pair (HTTP ${answer.status}).`); return; }
  $('share-key').value = key;
  $('share-pair-code').value = '';
  say('idle', 'Paired with the sharing server on this computer: its key is filled in.');
}

async function start_sharing() {
  const server = $('share-server').value.trim();
  const key = $('share-key').value.trim();
  if (!/^wss?:\/\//.test(server)) { say('error', 'The server address starts with ws:// or wss://.'); return; }
  if (!key) { say('error', 'Type the sharing key that the server printed at its first start.'); return; }
  const edge = $('share-edge').value.trim(), edge_key = $('share-edge-key').value.trim();
  if (edge && !/^wss?:\/\//.test(edge)) { say('error', 'The edge server address starts with ws:// or wss://.'); return; }
  if (!tap.dest) { say('error', 'Connect to the plug-in first: sharing sends what this page receives.'); return; }
  store(SERVER_STORE, server);
  store(KEY_STORE, $('share-remember').checked ? key : '');
  store(EDGE_STORE, edge);
  store(EDGE_KEY_STORE, $('share-remember').checked ? edge_key : '');
  const s = {
    server, key, room: random_id(), feed: random_id(), pin: random_token(12), secret: random_token(24),
    session: null, handle: null, pc: null, sender: null, stopped: false, listeners: NaN, bytes: 0, sent: [], kbps: NaN,
    edge: edge ? make_edge(edge, edge_key || key) : null,
  };
  if (s.edge) s.edge.on_lost = () => edge_lost(s);
  share = s;
  $('share-start').textContent = 'Stop sharing';
  say('connecting', `Opening a room on ${server}…`);
  const failure = await open_room(s);
  if (share !== s) return;
  if (failure) { stop_sharing(failure); return; }
  const to = s.edge ? edge_link(s.edge) : { server, room: s.room, pin: s.pin, feed: s.feed };
  const link = make_link(default_listener_page(to.server), to);
  $('share-link').value = link;
  $('share-live').hidden = false;
  import('./share-qrcode.js').then((qr) => qr.toCanvas($('share-qr'), link, { width: 200, margin: 2 })).catch(() => {});
}

// Creates the room, joins it and publishes; resolves with null, or the words of the failure.
async function open_room(s) {
  try {
    s.session = await JanusSession.open(s.server);
  } catch (e) {
    return `The sharing server at ${s.server} cannot be reached. Is scripts/share-server.sh running there?`;
  }
  const session = s.session;
  session.onclose = () => lost(s, session);
  try {
    s.handle = await s.session.attach('janus.plugin.videoroom');
    await s.handle.message({
      request: 'create', room: s.room, admin_key: s.key, secret: s.secret, pin: s.pin, is_private: true,
      publishers: 1, audiocodec: 'opus', opus_fec: true, opus_dtx: false, lock_record: true,
      description: 'Vantri Zuzi', permanent: false,
    });
  } catch (e) {
    if (e.code === UNAUTHORIZED) return 'The server did not accept this sharing key.';
    // Our room outlived a lost connection (the server kept it): joining it again is enough.
    if (e.code !== ROOM_EXISTS) return `The server could not open a room: ${e.message}.`;
  }
  try {
    await s.handle.message({ request: 'join', ptype: 'publisher', room: s.room, pin: s.pin, id: s.feed, display: 'sharer' });
    const pc = s.pc = new RTCPeerConnection();
    s.handle.bind(pc);
    s.sender = pc.addTransceiver(tap.dest.stream.getAudioTracks()[0], { direction: 'sendonly', streams: [tap.dest.stream] }).sender;
    const offer = await pc.createOffer();
    offer.sdp = opus_stereo(offer.sdp);
    await pc.setLocalDescription(offer);
    const r = await s.handle.message({ request: 'publish', audio_codec: 'opus' }, { type: 'offer', sdp: offer.sdp });
    if (!r.jsep) return 'The server accepted the room but sent no answer.';
    await s.handle.set_remote(r.jsep);
    await set_bitrate(s);
    pc.onconnectionstatechange = () => { if (pc.connectionState === 'failed') lost(s, session); };
  } catch (e) {
    if (e.code === PUBLISHERS_FULL) return 'Someone else already publishes in this room.';
    return `Publishing failed: ${e.message}.`;
  }
  if (s.edge) {
    const failure = await edge_up(s);
    if (failure) return failure;
  }
  say('on_air', ON_AIR);
  return null;
}

async function set_bitrate(s) {
  if (!s.sender) return;
  const kbps = Number($('share-quality').value);
  const p = s.sender.getParameters();
  p.encodings = p.encodings && p.encodings.length ? p.encodings : [{}];
  p.encodings[0].maxBitrate = kbps * 1000;
  await s.sender.setParameters(p).catch(() => {});
}

// The server went away while sharing: the same room, pin and feed again once it is back, so the
// listeners' link stays good.
function lost(s, session) {
  if (share !== s || s.stopped || s.session !== session) return;
  say('reconnecting', 'The connection to the sharing server was lost; trying again…');
  teardown(s);
  setTimeout(async () => {
    if (share !== s || s.stopped) return;
    const failure = await open_room(s);
    if (share === s && !s.stopped && failure) lost(s, s.session);
  }, RECONNECT_MS);
}

// The edge went away while the origin stays: the same edge room and feed again once it is back.
function edge_lost(s) {
  if (share !== s || s.stopped) return;
  say('reconnecting', 'The connection to the edge server was lost; trying again…');
  setTimeout(async () => {
    if (share !== s || s.stopped || !s.handle) return;
    const failure = await edge_up(s);
    if (share !== s || s.stopped) return;
    if (failure) edge_lost(s);
    else say('on_air', ON_AIR);
  }, RECONNECT_MS);
}

function teardown(s) {
  if (s.pc) s.pc.close();
  if (s.session) { s.session.onclose = () => {}; s.session.close(); }
  s.pc = s.sender = s.handle = s.session = null;
  s.bytes = 0;
  s.sent = [];
  s.kbps = NaN;
}

async function stop_sharing(why = '') {
  const s = share;
  if (!s) return;
  s.stopped = true;
  share = null;
  $('share-start').textContent = 'Start sharing';
  $('share-live').hidden = true;
  await edge_down(s);
  if (s.handle) await s.handle.message({ request: 'destroy', room: s.room, secret: s.secret }).catch(() => {});
  teardown(s);
  if (why) say('error', why);
  else say('idle', 'Sharing stopped; the room is gone and its link no longer works.');
}

async function poll(s) {
  if (!s.pc || !s.handle) return;
  const report = await s.pc.getStats().catch(() => null);
  if (report) {
    report.forEach((r) => {
      if (r.type === 'outbound-rtp' && r.kind === 'audio') {
        // Over the last five seconds: Opus's variable rate swings from packet to packet.
        const now = performance.now();
        s.sent.push([now, r.bytesSent]);
        while (s.sent.length > 6) s.sent.shift();
        const [t0, b0] = s.sent[0];
        if (now > t0 + 500) s.kbps = (r.bytesSent - b0) * 8 / (now - t0);
        s.bytes = r.bytesSent; s.packets = r.packetsSent;
      }
      if (r.type === 'remote-inbound-rtp' && r.kind === 'audio') { s.lost = r.packetsLost; s.fraction_lost = r.fractionLost; }
    });
  }
  // Listener pages announce themselves as participants that never publish, where the link sends them.
  const [h, room, feed] = s.edge ? [s.edge.handle, s.edge.room, s.edge.feed] : [s.handle, s.room, s.feed];
  const r = h && await h.message({ request: 'listparticipants', room }).catch(() => null);
  if (r && Array.isArray(r.data.participants)) s.listeners = r.data.participants.filter((p) => p.id !== feed && p.display === 'listener').length;
  if (share !== s) return;
  $('share-listeners').textContent = Number.isFinite(s.listeners) ? String(s.listeners) : '–';
  $('share-bitrate').textContent = Number.isFinite(s.kbps) ? `${s.kbps.toFixed(0)} kb/s` : '–';
  $('share-loss').textContent = Number.isFinite(s.fraction_lost) ? `${(100 * s.fraction_lost).toFixed(1)} % (${s.lost} packets in all)` : '–';
}

// What tests read back.
function share_state() {
  const s = share;
  return {
    state: words.state, text: words.text, link: s ? $('share-link').value : '',
    kbps: s ? s.kbps : NaN, bytes: s ? s.bytes : 0, packets: s ? s.packets : 0, listeners: s ? s.listeners : NaN, lost: s ? s.lost : NaN, room: s ? s.room : 0,
  };
}
// `tapped` is for benches: what is shared, where it leaves the player.
window.zuzi_share = { state: share_state, tapped: () => (tap.node ? { ctx: tap.ctx, node: tap.node } : null) };

const section = document.getElementById('share');
if (section) install_share_panel(section);
