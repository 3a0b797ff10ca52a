// Sharing end to end: the fake plug-in feeds the receiver page, its Share panel publishes into a
// room on the media server (scripts/share-server.sh, in the server's namespace), listener pages
// open the link and play. Run by scripts/test-share.sh inside the browsers' namespace, which
// reaches the server's namespace at 10.77.0.1 over a veth pair and nothing else.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { spawn } from 'node:child_process';
import WebSocket from 'ws';
import { FakePlugin } from '../support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { start_listener_server } from '../../web/listener/serve.js';
import { fit_sine, median_window, two_tones, db } from './analysis.js';
import { SERVER_NS, STATE, SERVER_IP, SERVER_URL, start_server, stop_server, sharing_key, wait_for, listener_state,
  launch_browser, open_receiver, start_sharing, heard, pairing_code_in } from './harness.js';

const RATE = 48000;
const LEFT = [440, 0.25], RIGHT = [1000, 0.125];
const CODE = '24681357';

globalThis.WebSocket = WebSocket; // for the page's own client of the server, used here as an intruder
const { JanusSession } = await import('../../web/page/share-janus.js');

test('sharing through the media server', { skip: !SERVER_NS && 'run by scripts/test-share.sh' }, async (t) => {
  let server = await start_server();
  const key = sharing_key();
  assert.match(server.output, new RegExp(key), 'the first start prints the new key');
  assert.equal(fs.statSync(`${STATE}/sharing-key`).mode & 0o777, 0o600);

  const plugin = await new FakePlugin().listen();
  const served = await start_page_server(0);
  const browser = await launch_browser();
  let playing = true;
  t.after(async () => {
    playing = false;
    await browser.close();
    served.server.close();
    await plugin.close();
    if (server) await stop_server(server);
  });
  const errors = [];
  async function open(url) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(`${url}: ${e}`));
    await page.goto(url);
    return page;
  }

  // The receiver, paired with the fake plug-in, which plays a tone on each side without end.
  plugin.set_code(CODE);
  const next = plugin.next_session();
  const receiver = await open_receiver(browser, served.url, CODE, errors);
  const source = await next;
  // The source's rate and stalls, as a test sets them.
  const pace = { rate: RATE, stall_ms: 0 };
  (async () => {
    const tones = new Map();
    while (playing && source.ws.readyState === source.ws.OPEN) {
      if (pace.stall_ms) { await new Promise((r) => setTimeout(r, pace.stall_ms)); pace.stall_ms = 0; }
      const rate = pace.rate;
      if (!tones.has(rate)) tones.set(rate, two_tones(rate, rate, LEFT, RIGHT));
      await source.play(rate, tones.get(rate));
    }
  })();
  await receiver.waitForFunction(() => window.zuzi.status().state === 'on_air', null, { timeout: 10000 });

  await t.test('a wrong sharing key opens no room, and says so', async () => {
    await receiver.fill('#share-server', SERVER_URL);
    await receiver.fill('#share-key', 'not-the-key-at-all');
    await receiver.click('#share-start');
    await wait_for(receiver, 'the key refused', () => window.zuzi_share.state().state === 'error');
    assert.match(await receiver.textContent('#share-status'), /did not accept this sharing key/);
    assert.equal(await receiver.textContent('#share-start'), 'Start sharing');
  });

  await t.test('pairing: a page on the server\'s computer gets the key for the code shown; a page elsewhere does not', async () => {
    // Elsewhere: the browsers' namespace is another machine to the server's.
    const code = pairing_code_in(server.output);
    assert.match(code, /^\d{8}$/, 'the server shows a pairing code');
    const remote = await fetch(`http://${SERVER_IP}:8189/pair`, { method: 'POST', body: code });
    assert.equal(remote.status, 403);
    assert.equal(await remote.text(), 'pairing works only from this computer');
    // Here: a server beside the browsers, on their loopback, as share-server.sh runs one.
    const shown = [];
    const local = await start_listener_server('127.0.0.1', 8189, { key: 'the-key-of-this-computer', show: (c) => shown.push(c) });
    try {
      await receiver.fill('#share-server', 'ws://127.0.0.1:8188/');
      await receiver.fill('#share-key', '');
      await receiver.fill('#share-pair-code', shown.at(-1) === '11111111' ? '2222 2222' : '1111 1111');
      await receiver.click('#share-pair');
      await wait_for(receiver, 'a wrong code refused', () => /did not accept this pairing code/.test(document.getElementById('share-status').textContent));
      assert.equal(await receiver.inputValue('#share-key'), '');
      await receiver.fill('#share-pair-code', `${shown.at(-1).slice(0, 4)} ${shown.at(-1).slice(4)}`);
      await receiver.click('#share-pair');
      await wait_for(receiver, 'paired', () => /^Paired/.test(document.getElementById('share-status').textContent));
      assert.equal(await receiver.inputValue('#share-key'), 'the-key-of-this-computer');
      assert.equal(await receiver.evaluate(() => localStorage.getItem('zuzi.share.key')), null, 'not kept unless asked');
      assert.equal(shown.length, 2, 'the code was used up and a new one shown');
    } finally {
      await new Promise((r) => local.server.close(r));
    }
  });

  const link = await start_sharing(receiver);
  await t.test('the key stays in the browser only when asked to', async () => {
    const kept = await receiver.evaluate(() => [localStorage.getItem('zuzi.share.key'), localStorage.getItem('zuzi.share.server')]);
    assert.deepEqual(kept, [null, SERVER_URL]);
  });
  const listen_url = link.replace('#', '?capture=1#');
  const listener = await open(listen_url);

  await t.test('the listener hears both channels apart, at their level, clean, as loud as the receiver', async () => {
    await listener_state(listener, 'on_air');
    assert.equal((await listener.evaluate(() => window.zuzi_listener.stats())).worklet, true, 'the meters read through a worklet');
    await listener.waitForTimeout(6000);
    const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
    // Everything is read from the pages before the analysis, which holds up this process, and
    // with it the fake plug-in's stream.
    const all = await heard(listener, 4);
    const mine = await receiver.evaluate(() => window.zuzi.loudness().integrated);
    const theirs = await listener.evaluate(() => window.zuzi_listener.loudness().integrated);
    const shared = await receiver.evaluate(() => window.zuzi_share.state());
    assert.ok(all.length / 2 > rate * 3.5, `four seconds heard (${all.length / 2} frames)`);
    const { l, r, l_in_r, r_in_l, snrs } = median_window(all, rate, LEFT[0], RIGHT[0], 40);
    const rx = await receiver.evaluate(() => window.zuzi.figures().player);
    const lx = await listener.evaluate(() => window.zuzi_listener.stats());
    t.diagnostic(`receiver underruns ${rx.underruns}, listener lost ${lx.lost} of ${lx.packets}, concealed ${lx.concealed} of ${lx.samples} samples`);
    t.diagnostic(`SNR per window (left/right): ${snrs} dB`);
    t.diagnostic(`left ${db(l.amp / LEFT[1]).toFixed(2)} dB, SNR ${l.snr_db.toFixed(1)} dB; right ${db(r.amp / RIGHT[1]).toFixed(2)} dB, SNR ${r.snr_db.toFixed(1)} dB; left's tone on the right ${db(l_in_r / r.amp).toFixed(1)} dB, right's on the left ${db(r_in_l / l.amp).toFixed(1)} dB`);
    assert.ok(Math.abs(db(l.amp / LEFT[1])) < 0.5, `left level ${db(l.amp / LEFT[1])} dB`);
    assert.ok(Math.abs(db(r.amp / RIGHT[1])) < 0.5, `right level ${db(r.amp / RIGHT[1])} dB`);
    assert.ok(l.snr_db >= 40 && r.snr_db >= 40, `SNR ${l.snr_db} / ${r.snr_db} dB`);
    // Mono would put each tone on both sides at 0 dB and −6 dB of the other side's own.
    assert.ok(db(l_in_r / r.amp) < -30 && db(r_in_l / l.amp) < -30, 'each tone only on its own side');
    t.diagnostic(`integrated loudness: receiver ${mine.toFixed(2)} LUFS, listener ${theirs.toFixed(2)} LUFS`);
    assert.ok(Math.abs(mine - theirs) <= 0.5, `receiver ${mine} LUFS, listener ${theirs} LUFS`);
    t.diagnostic(`sent ${shared.kbps.toFixed(0)} kb/s, ${shared.listeners} listener(s)`);
    assert.ok(shared.kbps > 128 && shared.kbps < 300, `sent ${shared.kbps} kb/s at 256`);
    assert.equal(shared.listeners, 1);
  });

  // Pictures of both pages on air, for a person to look at (ZUZI_SHARE_SCREENSHOTS=DIR).
  if (process.env.ZUZI_SHARE_SCREENSHOTS) {
    const dir = process.env.ZUZI_SHARE_SCREENSHOTS;
    await listener.screenshot({ path: `${dir}/listener-on-air.png`, fullPage: true });
    await receiver.bringToFront();
    await receiver.locator('#share').screenshot({ path: `${dir}/share-panel.png` });
    await listener.bringToFront();
  }

  await t.test('5 % of the packets lost on the way to the listener: concealed, counted, still on air', async () => {
    // Drops a random 5 % of the UDP that reaches the browsers' namespace: the media to the
    // listener (the sharer only receives reports).
    const nft = (cmd) => new Promise((resolve, reject) => {
      const c = spawn('nft', ['-f', '-'], { stdio: ['pipe', 'inherit', 'inherit'] });
      c.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`nft ${code}`))));
      c.stdin.end(cmd);
    });
    await nft('table inet zuzi_loss {\n chain in {\n  type filter hook input priority 0;\n  meta l4proto udp numgen random mod 100 < 5 drop\n }\n}\n');
    try {
      const before = await listener.evaluate(() => window.zuzi_listener.stats());
      await listener.waitForTimeout(6000);
      const after = await listener.evaluate(() => window.zuzi_listener.stats());
      const lost = after.lost - before.lost, got = after.packets - before.packets;
      const share = lost / (lost + got);
      t.diagnostic(`lost ${lost} of ${lost + got} (${(100 * share).toFixed(1)} %), FEC packets ${after.fec - before.fec}, concealed ${after.concealed - before.concealed} of ${after.samples - before.samples} samples`);
      // About 15 of some 300 packets; 3 or fewer, or 30 or more, is rarer than 1 in 1000 runs.
      assert.ok(share > 0.01 && share < 0.1, `the listener counts the loss (${share})`);
      assert.ok(after.concealed > before.concealed, 'lost packets are concealed');
      assert.equal((await listener.evaluate(() => window.zuzi_listener.status())).state, 'on_air');
    } finally {
      await nft('delete table inet zuzi_loss');
    }
  });

  await t.test('a rate change and a stall of the plug-in: the share goes on', async () => {
    pace.rate = 44100;
    await receiver.waitForFunction(() => window.zuzi.figures().rate === 44100, null, { timeout: 10000 });
    pace.stall_ms = 1200;
    await listener.waitForTimeout(4000);
    pace.rate = RATE;
    await listener_state(listener, 'on_air');
    await listener.waitForTimeout(1500);
    const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
    const x = await heard(listener, 1);
    const l = fit_sine(x.subarray(0, 2 * Math.round(rate * 0.2)), rate, LEFT[0], 0);
    assert.ok(Math.abs(db(l.amp / LEFT[1])) < 0.5, `the tone at its level again (${db(l.amp / LEFT[1])} dB)`);
    assert.equal((await receiver.evaluate(() => window.zuzi_share.state())).state, 'on_air');
  });

  await t.test('links that cannot work say so: damaged, or naming a server that is not there', async () => {
    const damaged = await open(`${served.url}listener#room=12`);
    await listener_state(damaged, 'bad_link');
    assert.match((await damaged.evaluate(() => window.zuzi_listener.status())).detail, /lacks its server, pin, feed/);
    await damaged.close();
    const nowhere = await open(link.replace(encodeURIComponent(SERVER_URL), encodeURIComponent(`ws://${SERVER_IP}:8199/`)));
    await listener_state(nowhere, 'unreachable');
    await nowhere.close();
  });

  await t.test('a wrong pin gets a clear message', async () => {
    const wrong = await open(listen_url.replace(/pin=[^&]+/, 'pin=wrongpinwrongpin'));
    await listener_state(wrong, 'bad_link');
    assert.match((await wrong.evaluate(() => window.zuzi_listener.status())).detail, /refused this link's pin/);
    await wrong.close();
  });

  await t.test('a link holder can neither publish, destroy, reconfigure, forward nor find the room', async () => {
    const q = new URLSearchParams(new URL(link).hash.slice(1));
    const room = Number(q.get('room')), pin = q.get('pin'), feed = Number(q.get('feed'));
    const s = await JanusSession.open(SERVER_URL);
    const h = await s.attach('janus.plugin.videoroom');
    const refused = async (body, jsep) => {
      try { await h.message(body, jsep); } catch (e) { return e.code; }
      return 0;
    };
    const listed = await h.message({ request: 'list' });
    assert.ok(!listed.data.list.some((r) => r.room === room), 'the private room is not listed');
    for (const body of [
      { request: 'destroy', room },
      { request: 'destroy', room, secret: pin },
      { request: 'edit', room, new_pin: 'taken-over', secret: pin },
      { request: 'kick', room, id: feed },
      { request: 'moderate', room, id: feed, mid: '0', mute: true },
      { request: 'rtp_forward', room, publisher_id: feed, host: '10.77.0.2', audio_port: 5004 },
      { request: 'enable_recording', room, record: true },
      { request: 'create', room: room + 1, pin, is_private: true },
    ]) assert.ok(await refused(body), `${body.request} ${JSON.stringify(body)} refused`);
    // Joining as a participant works (that is how listeners are counted), publishing does not:
    // the room takes one publisher, and the sharer is it.
    await h.message({ request: 'join', ptype: 'publisher', room, pin, display: 'intruder' });
    const offer = await listener.evaluate(async () => {
      const pc = new RTCPeerConnection();
      pc.addTransceiver('audio', { direction: 'sendonly' });
      const o = await pc.createOffer();
      await pc.setLocalDescription(o);
      return o.sdp;
    });
    const code = await refused({ request: 'publish' }, { type: 'offer', sdp: offer });
    assert.ok(code, 'publishing into the room is refused');
    t.diagnostic(`publish refused with ${code}`);
    // What Janus gives any pin holder, and anyone who knows the room number: its participants'
    // ids and names (listparticipants takes no pin). Nothing secret is among them.
    const who = await h.message({ request: 'listparticipants', room });
    assert.ok(!JSON.stringify(who.data).includes(pin));
    s.close();
    await listener.waitForTimeout(500);
    assert.equal((await listener.evaluate(() => window.zuzi_listener.status())).state, 'on_air', 'the listener never noticed');
  });

  await t.test('server restart: sharer and listener come back on air by themselves', async () => {
    await stop_server(server);
    server = null;
    await listener_state(listener, 'unreachable');
    server = await start_server();
    await wait_for(receiver, 'sharing on air again', () => window.zuzi_share.state().state === 'on_air', null, 30000);
    await listener_state(listener, 'on_air', 30000);
  });

  await t.test('when the sharer stops, listeners say so', async () => {
    await receiver.click('#share-start');
    await listener_state(listener, 'stopped').catch(async (e) => {
      throw new Error(`${e.message}; attempts ended: ${await listener.evaluate(() => window.zuzi_listener.history())} ${(await listener.evaluate(() => window.zuzi_listener.trace())).join('\n')}`);
    });
    // The page says so once the server has answered the room's destruction, which may come
    // after the listeners heard of it.
    await wait_for(receiver, 'the sharer saying it stopped',
      () => /stopped/.test(document.getElementById('share-status').textContent));
  });

  assert.deepEqual(errors, [], 'no script errors on either page');
});
