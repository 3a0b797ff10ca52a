// The Share panel's edge server: listeners are sent to a second media server, which gets the feed
// from the first one (the origin) over one RTP forward into a room of its own. Only the sharing
// page can set that up: the origin wants its sharing key and the room's secret for the forward,
// and the edge wants its own key for the room and that room's secret for the remote publisher.
// The media server (1.1.2) forwards to a remote publisher in plain RTP: it takes no SRTP key
// there, so the path between the servers is the operator's to protect (docs/SHARING.md).
import { JanusSession, ROOM_EXISTS, UNAUTHORIZED, random_id, random_token } from './share-janus.js';

export function make_edge(url, key) {
  return {
    url, key, room: random_id(), feed: random_id(), pin: random_token(12), secret: random_token(24),
    remote_id: random_token(9), session: null, handle: null, queue: Promise.resolve(),
    on_lost: () => {},
  };
}

// The listener link's fields: the edge's room and the sharer's feed there.
export const edge_link = (e) => ({ server: e.url, room: e.room, pin: e.pin, feed: e.feed });

// Where the origin sends the forward: the edge's own host, as the sharer typed it.
const forward_host = (url) => new URL(url).hostname.replace(/^\[(.*)\]$/, '$1');

// (Re)builds the path from the origin's publisher `s` to the edge: the edge's room, a remote
// publisher in it, the forward on the origin. Runs once per new publisher on the origin and per
// new connection to the edge, one at a time; resolves with null, or the words of the failure.
export function edge_up(s) {
  const e = s.edge;
  const run = e.queue.then(() => bring_up(s, e));
  e.queue = run.catch(() => {});
  return run;
}

async function bring_up(s, e) {
  if (!s.handle || !s.pc) return null;  // the origin is reconnecting; its open_room comes back here
  if (!e.session || e.session.closed) {
    try {
      e.session = await JanusSession.open(e.url);
    } catch (err) {
      return `The edge server at ${e.url} cannot be reached.`;
    }
    const session = e.session;
    session.onclose = () => { if (e.session === session) { e.session = e.handle = null; e.on_lost(); } };
    try {
      e.handle = await session.attach('janus.plugin.videoroom');
      await e.handle.message({
        request: 'create', room: e.room, admin_key: e.key, secret: e.secret, pin: e.pin, is_private: true,
        publishers: 1, audiocodec: 'opus', opus_fec: true, opus_dtx: false, lock_record: true,
        description: 'Vantri Zuzi', permanent: false,
      });
    } catch (err) {
      if (err.code === UNAUTHORIZED) return 'The edge server did not accept its sharing key.';
      // The room outlived our connection to the edge: it is still ours.
      if (err.code !== ROOM_EXISTS) return `The edge server could not open a room: ${err.message}.`;
    }
  }
  try {
    // A remote publisher stands for one publisher on the origin: a new one (after a reconnection)
    // gets a fresh remote publisher under the same id, so the listeners' link stays good.
    await e.handle.message({ request: 'remove_remote_publisher', room: e.room, id: e.feed, secret: e.secret }).catch(() => {});
    const mid = s.pc.getTransceivers()[0].mid;
    const added = await e.handle.message({
      request: 'add_remote_publisher', room: e.room, id: e.feed, secret: e.secret, display: 'sharer',
      streams: [{ type: 'audio', mindex: 0, mid, codec: 'opus', stereo: true, fec: true, dtx: false }],
    });
    const forward = { room: s.room, publisher_id: s.feed, remote_id: e.remote_id, secret: s.secret, admin_key: s.key };
    await s.handle.message({ request: 'unpublish_remotely', ...forward }).catch(() => {});
    await s.handle.message({
      request: 'publish_remotely', ...forward, host: forward_host(e.url), port: added.data.port,
      rtcp_port: added.data.rtcp_port,
    });
  } catch (err) {
    if (err.code === UNAUTHORIZED) return 'The sharing server did not allow the forward to the edge server.';
    return `Forwarding to the edge server failed: ${err.message}.`;
  }
  return null;
}

// Ends the forward and the edge's room: its listeners then hear that the sharer stopped.
export async function edge_down(s) {
  const e = s.edge;
  if (!e) return;
  e.on_lost = () => {};
  await e.queue;
  if (s.handle) {
    await s.handle.message({ request: 'unpublish_remotely', room: s.room, publisher_id: s.feed, remote_id: e.remote_id,
      secret: s.secret, admin_key: s.key }).catch(() => {});
  }
  if (e.handle) await e.handle.message({ request: 'destroy', room: e.room, secret: e.secret }).catch(() => {});
  if (e.session) { e.session.onclose = () => {}; e.session.close(); }
  e.session = e.handle = null;
}

// The page is closing: a last word to the edge, as to the origin, with no answer awaited.
export function edge_farewell(e) {
  if (!e || !e.session || e.session.closed || !e.handle) return;
  try {
    e.session.ws.send(JSON.stringify({ janus: 'message', session_id: e.session.id, handle_id: e.handle.id,
      transaction: random_token(9), body: { request: 'destroy', room: e.room, secret: e.secret } }));
  } catch (err) { /* the edge is gone already */ }
}
