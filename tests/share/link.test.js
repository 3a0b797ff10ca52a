// The listener link and the SDP edit that keeps Opus in stereo: what a sharer hands out must open
// on the listener's side, and nothing damaged may pass for a link.
import test from 'node:test';
import assert from 'node:assert/strict';
import { make_link, parse_link, default_listener_page } from '../../web/page/share-link.js';
import { opus_stereo } from '../../web/page/share-janus.js';

const GOOD = { server: 'ws://10.77.0.1:8188/', room: 4503599627370495, pin: 'Ab-_cdefGHIJ12', feed: 17 };

test('a link made by the sharer opens on the listener page, and carries no secret', () => {
  const link = make_link('http://10.77.0.1:8189/', { ...GOOD, secret: 'never', admin_key: 'never' });
  assert.ok(!link.includes('never'));
  const u = new URL(link);
  assert.equal(u.search, '', 'nothing in the query, which would reach the server');
  assert.deepEqual(parse_link(u.hash), { ok: true, ...GOOD });
});

test('damaged links are refused with a reason', () => {
  const base = new URL(make_link('http://x/', GOOD)).hash;
  const edit = (k, v) => { const q = new URLSearchParams(base.slice(1)); if (v === null) q.delete(k); else q.set(k, v); return '#' + q; };
  for (const [hash, why] of [
    ['', /lacks/],
    [edit('pin', null), /pin/],
    [edit('server', 'http://10.77.0.1:8188/'), /WebSocket/],
    [edit('server', 'not a url'), /valid server/],
    [edit('room', '12a'), /not a number/],
    [edit('room', '0'), /not a number/],
    [edit('feed', '99999999999999999'), /number|range/],
    [edit('pin', 'short'), /damaged/],
    [edit('pin', 'has space inside'), /damaged/],
  ]) {
    const r = parse_link(hash);
    assert.equal(r.ok, false, hash);
    assert.match(r.why, why, hash);
  }
});

test('the listener page sits beside the server, or behind the same TLS proxy', () => {
  for (const [server, page] of [
    ['ws://127.0.0.1:8188/', 'http://127.0.0.1:8189/'],
    ['ws://[::1]:8188', 'http://[::1]:8189/'],
    ['wss://share.example.org/janus', 'https://share.example.org/listen/'],
    ['http://x/', ''],
    ['nonsense', ''],
  ]) assert.equal(default_listener_page(server), page, server);
});

test('Opus is marked stereo with FEC on and DTX off, other codecs and parameters kept', () => {
  const sdp = ['v=0', 'm=audio 9 UDP/TLS/RTP/SAVPF 111 63 0', 'a=rtpmap:111 opus/48000/2',
    'a=fmtp:111 minptime=10;useinbandfec=0;usedtx=1', 'a=rtpmap:63 red/48000/2', 'a=fmtp:63 111/111',
    'a=rtpmap:0 PCMU/8000', ''].join('\r\n');
  const out = opus_stereo(sdp);
  assert.match(out, /^a=fmtp:111 minptime=10;stereo=1;sprop-stereo=1;useinbandfec=1;usedtx=0\r$/m);
  assert.match(out, /^a=fmtp:63 111\/111\r$/m);
  assert.equal(out.split('\r\n').length, sdp.split('\r\n').length);
  // An offer with no fmtp line for Opus gets one.
  const bare = opus_stereo('m=audio 9 RTP/AVP 109\r\na=rtpmap:109 opus/48000/2\r\n');
  assert.match(bare, /^a=rtpmap:109 opus\/48000\/2\r\na=fmtp:109 stereo=1;sprop-stereo=1;useinbandfec=1;usedtx=0\r$/m);
});
