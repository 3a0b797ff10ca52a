// The listener link: where the listener page is, and in its fragment (which browsers never send
// to a server) the media server, the room, its pin and the sharer's feed. Never the room's
// secret or the sharing key. Pure.

const FIELDS = ['server', 'room', 'pin', 'feed'];
const ID = /^[1-9][0-9]{0,15}$/;
const PIN = /^[A-Za-z0-9_-]{8,64}$/;

export function make_link(page_url, { server, room, pin, feed }) {
  const q = new URLSearchParams({ server, room: String(room), pin, feed: String(feed) });
  return `${page_url.split('#')[0]}#${q}`;
}

// {ok: true, server, room, pin, feed} or {ok: false, why}.
export function parse_link(hash) {
  const q = new URLSearchParams(String(hash || '').replace(/^#/, ''));
  const missing = FIELDS.filter((f) => !q.get(f));
  if (missing.length) return { ok: false, why: `the link lacks its ${missing.join(', ')}` };
  let server;
  try { server = new URL(q.get('server')); } catch (e) { return { ok: false, why: 'the link names no valid server' }; }
  if (server.protocol !== 'ws:' && server.protocol !== 'wss:') return { ok: false, why: 'the link names no WebSocket server' };
  if (!ID.test(q.get('room')) || !ID.test(q.get('feed'))) return { ok: false, why: 'the link\'s room or feed is not a number' };
  if (!PIN.test(q.get('pin'))) return { ok: false, why: 'the link\'s pin is damaged' };
  const room = Number(q.get('room')), feed = Number(q.get('feed'));
  if (!Number.isSafeInteger(room) || !Number.isSafeInteger(feed)) return { ok: false, why: 'the link\'s room or feed is out of range' };
  return { ok: true, server: server.href, room, pin: q.get('pin'), feed };
}

// The listener page that share-server.sh serves beside a media server: the same host, the next
// port for the default ws port layout, or the same origin's /listen/ behind a TLS proxy.
export function default_listener_page(server_url) {
  let u;
  try { u = new URL(server_url); } catch (e) { return ''; }
  if (u.protocol === 'wss:') return `https://${u.host}/listen/`;
  if (u.protocol !== 'ws:') return '';
  const port = Number(u.port || 80);
  return `http://${u.hostname}:${port + 1}/`;
}
