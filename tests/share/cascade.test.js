// Two sharing servers in a cascade: the sharer publishes on the origin (10.77.0.1), whose room is
// forwarded into a room on an edge server (10.77.1.1, its own namespace, made by
// tests/share/netns_edge.sh), and listeners open the link to the edge. Run by scripts/test-share.sh
// inside the browsers' namespace, which routes between the two servers.
import test from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { FakePlugin } from '../support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { median_window, two_tones, db } from './analysis.js';
import { launch_browser, SERVER_NS, SERVER_URL, EDGE, EDGE_URL, start_server, stop_server, sharing_key, wait_for, listener_state,
  open_receiver, start_sharing, heard, janus_cpu_seconds, rx_bytes } from './harness.js';

const RATE = 48000;
const LEFT = [440, 0.25], RIGHT = [1000, 0.125];
const CODE = '13572468';

globalThis.WebSocket = WebSocket;
const { JanusSession } = await import('../../web/page/share-janus.js');

// A request of the VideoRoom plugin; resolves with its error code, 0 when it was granted.
async function refusal(handle, body) {
  try { await handle.message(body); } catch (e) { return e.code; }
  return 0;
}

test('an edge server: listeners there hear the sharer of the origin', { skip: !EDGE.ns && 'run by scripts/test-share.sh' }, async (t) => {
  let origin = await start_server();
  let edge = await start_server(EDGE);
  const plugin = await new FakePlugin().listen();
  const served = await start_page_server(0);
  const browser = await launch_browser(EDGE.ip);
  let playing = true;
  t.after(async () => {
    playing = false;
    await browser.close();
    served.server.close();
    await plugin.close();
    await Promise.all([stop_server(origin), stop_server(edge)]);
  });
  const errors = [];

  plugin.set_code(CODE);
  const next = plugin.next_session();
  const receiver = await open_receiver(browser, served.url, CODE, errors);
  const source = await next;
  const tones = two_tones(RATE, RATE, LEFT, RIGHT);
  (async () => {
    while (playing && source.ws.readyState === source.ws.OPEN) await source.play(RATE, tones);
  })();
  await receiver.waitForFunction(() => window.zuzi.status().state === 'on_air', null, { timeout: 10000 });

  await t.test('a wrong key for the edge: no share, and the panel says which server refused', async () => {
    await receiver.fill('#share-edge', EDGE_URL);
    await receiver.fill('#share-edge-key', 'not-the-edge-key');
    await receiver.fill('#share-server', SERVER_URL);
    await receiver.fill('#share-key', sharing_key());
    await receiver.click('#share-start');
    await wait_for(receiver, 'the edge key refused', () => window.zuzi_share.state().state === 'error');
    assert.match(await receiver.textContent('#share-status'), /edge server did not accept its sharing key/);
    assert.equal(await receiver.textContent('#share-start'), 'Start sharing');
  });

  const link = await start_sharing(receiver, '256', { url: EDGE_URL, key: sharing_key(EDGE.state) });
  const q = new URLSearchParams(new URL(link).hash.slice(1));
  const listener = await browser.newPage();
  listener.on('pageerror', (e) => errors.push(`listener: ${e}`));

  await t.test('the link sends listeners to the edge, where they hear both channels apart, at their level, clean', async () => {
    assert.equal(q.get('server'), EDGE_URL);
    assert.ok(link.startsWith(`http://${EDGE.ip}:8189/`), link);
    await listener.goto(link.replace('#', '?capture=1#'));
    await listener_state(listener, 'on_air');
    const cpu0 = janus_cpu_seconds(SERVER_NS), bytes0 = rx_bytes(EDGE.ns), since = Date.now();
    await listener.waitForTimeout(6000);
    const took = (Date.now() - since) / 1000, cpu = 100 * (janus_cpu_seconds(SERVER_NS) - cpu0) / took;
    const forward_kbps = (rx_bytes(EDGE.ns) - bytes0) * 8 / 1000 / took;
    const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
    const all = await heard(listener, 4);
    const lx = await listener.evaluate(() => window.zuzi_listener.stats());
    const shared = await receiver.evaluate(() => window.zuzi_share.state());
    assert.ok(all.length / 2 > rate * 3.5, `four seconds heard (${all.length / 2} frames)`);
    const { l, r, l_in_r, r_in_l, snrs } = median_window(all, rate, LEFT[0], RIGHT[0]);
    t.diagnostic(`the origin's media server: ${cpu.toFixed(1)} % of a core with one forward and no listener; the edge received ${forward_kbps.toFixed(0)} kb/s (the forward, and the listener's reports)`);
    t.diagnostic(`listener at the edge: ${lx.kbps.toFixed(0)} kb/s, lost ${lx.lost} of ${lx.packets}, latency ≈ ${lx.latency_ms.toFixed(0)} ms`);
    t.diagnostic(`SNR per window (left/right): ${snrs} dB`);
    t.diagnostic(`left ${db(l.amp / LEFT[1]).toFixed(2)} dB, SNR ${l.snr_db.toFixed(1)} dB; right ${db(r.amp / RIGHT[1]).toFixed(2)} dB, SNR ${r.snr_db.toFixed(1)} dB; left's tone on the right ${db(l_in_r / r.amp).toFixed(1)} dB, right's on the left ${db(r_in_l / l.amp).toFixed(1)} dB`);
    assert.ok(Math.abs(db(l.amp / LEFT[1])) < 0.5, `left level ${db(l.amp / LEFT[1])} dB`);
    assert.ok(Math.abs(db(r.amp / RIGHT[1])) < 0.5, `right level ${db(r.amp / RIGHT[1])} dB`);
    assert.ok(l.snr_db >= 40 && r.snr_db >= 40, `SNR ${l.snr_db} / ${r.snr_db} dB`);
    assert.ok(db(l_in_r / r.amp) < -30 && db(r_in_l / l.amp) < -30, 'each tone only on its own side');
    // The panel counts the listeners where it sent them.
    await wait_for(receiver, 'one listener counted', () => window.zuzi_share.state().listeners === 1);
    t.diagnostic(`sent ${shared.kbps.toFixed(0)} kb/s to the origin`);
  });

  await t.test('the origin carries the forward, not the listeners; a link holder at the edge can change nothing', async () => {
    const origin_room = (await receiver.evaluate(() => window.zuzi_share.state())).room;
    const s = await JanusSession.open(SERVER_URL);
    const who = await (await s.attach('janus.plugin.videoroom')).message({ request: 'listparticipants', room: origin_room });
    assert.deepEqual(who.data.participants.map((p) => p.display), ['sharer']);
    s.close();
    const room = Number(q.get('room')), pin = q.get('pin'), feed = Number(q.get('feed'));
    const e = await JanusSession.open(EDGE_URL);
    const h = await e.attach('janus.plugin.videoroom');
    for (const body of [
      { request: 'destroy', room, secret: pin },
      { request: 'remove_remote_publisher', room, id: feed, secret: pin },
      { request: 'add_remote_publisher', room, id: feed + 1, secret: pin, streams: [{ type: 'audio', mindex: 0, mid: '0', codec: 'opus' }] },
      { request: 'rtp_forward', room, publisher_id: feed, host: '10.77.1.2', audio_port: 5004, secret: pin },
      { request: 'publish_remotely', room, publisher_id: feed, remote_id: 'x', host: '10.77.1.2', port: 5004, secret: pin },
    ]) assert.ok(await refusal(h, body), `${body.request} refused`);
    e.close();
    await listener.waitForTimeout(500);
    assert.equal((await listener.evaluate(() => window.zuzi_listener.status())).state, 'on_air', 'the listener never noticed');
  });

  await t.test('the edge restarts, then the origin: the forward is made again, listeners at the edge come back', async () => {
    for (const which of ['edge', 'origin']) {
      // Either way the listener's subscription ends (the edge's remote publisher is made anew).
      const attempts = await listener.evaluate(() => window.zuzi_listener.history().length);
      if (which === 'edge') {
        await stop_server(edge);
        await listener_state(listener, 'unreachable');
        edge = await start_server(EDGE);
      } else {
        await stop_server(origin);
        origin = await start_server();
      }
      await wait_for(receiver, `sharing on air after the ${which} restarted`, () => window.zuzi_share.state().state === 'on_air', null, 30000);
      await wait_for(listener, `the listener on air again after the ${which} restarted`, (n) => window.zuzi_listener.history().length > n
        && window.zuzi_listener.status().state === 'on_air', attempts, 30000);
      // On air means packets flow; the tone at its level means they are the sharer's.
      await listener.waitForTimeout(1500);
      const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
      const { l } = median_window(await heard(listener, 1), rate, LEFT[0], RIGHT[0], 8);
      assert.ok(Math.abs(db(l.amp / LEFT[1])) < 0.5, `after the ${which} restarted: left level ${db(l.amp / LEFT[1])} dB`);
    }
  });

  await t.test('when the sharer stops, listeners at the edge say so and the edge room is gone', async () => {
    await receiver.click('#share-start');
    await listener_state(listener, 'stopped');
    const e = await JanusSession.open(EDGE_URL);
    const h = await e.attach('janus.plugin.videoroom');
    const exists = await h.message({ request: 'exists', room: Number(q.get('room')) });
    assert.equal(exists.data.exists, false);
    e.close();
  });

  assert.deepEqual(errors, [], 'no script errors on either page');
});
