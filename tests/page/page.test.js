// The receiver page in headless Chromium against the fake plug-in: pairing, bit-exact reception,
// sound, and every bad input in words without a script error.
// Binds 127.0.0.1:39741: run inside a private network namespace (scripts/test-web.sh does).
import test from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { FakePlugin, known_sequence, sine } from '../support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { chromium_options } from '../../scripts/tools_env.js';

// The rule browsers apply by default: sound only after a gesture on the page.
const CHROMIUM_ARGS = ['--autoplay-policy=document-user-activation-required'];
const bits = (f32) => Buffer.from(f32.buffer, f32.byteOffset, f32.byteLength).toString('base64');

async function wait_state(page, state, timeout = 5000) {
  try {
    await page.waitForFunction((s) => window.zuzi && window.zuzi.status().state === s, state, { timeout });
  } catch (e) {
    const now = await page.evaluate(() => window.zuzi && window.zuzi.status());
    throw new Error(`wanted state ${state}, page shows ${JSON.stringify(now)}`);
  }
  return page.evaluate(() => window.zuzi.status());
}

test('receiver page in Chromium', async (t) => {
  let plugin = await new FakePlugin().listen();
  const served = await start_page_server(0);
  const browser = await chromium.launch(chromium_options(CHROMIUM_ARGS));
  t.after(async () => { await browser.close(); served.server.close(); await plugin.close(); });

  // A fresh page for each case; any uncaught script error fails the case.
  async function open(query = '?capture=1') {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(served.url + query);
    await page.waitForFunction(() => window.zuzi);
    page.check_clean = () => assert.deepEqual(errors, [], 'no script errors');
    return page;
  }
  async function pair(page, typed) {
    await page.fill('#code', typed);
    await page.click('#connect');
  }
  async function paired_page(code) {
    plugin.set_code(code);
    const page = await open();
    const session = plugin.next_session();
    await pair(page, code);
    const s = await session;
    await wait_state(page, 'waiting');
    return { page, s };
  }

  await t.test('malformed codes are explained and never sent', async () => {
    const page = await open();
    const before = plugin.requests.length;
    for (const typed of ['', '1234', '1234 567a', '0123 4567', '123456789']) {
      await pair(page, typed);
      const st = await wait_state(page, 'invalid_code');
      assert.ok(st.detail.length > 10, `says why for "${typed}"`);
    }
    assert.equal(plugin.requests.length, before);
    page.check_clean();
    await page.close();
  });

  await t.test('"1234 5678" and "12345678" both open ws://127.0.0.1:39741/12345678', async () => {
    for (const typed of ['1234 5678', '12345678']) {
      plugin.set_code('12345678');
      const page = await open();
      const session = plugin.next_session();
      await pair(page, typed);
      const s = await session;
      const req = plugin.requests[plugin.requests.length - 1];
      assert.deepEqual(req, { path: '/12345678', host: '127.0.0.1:39741', admitted: true });
      await wait_state(page, 'waiting');
      await page.click('#connect');
      await wait_state(page, 'stopped');
      assert.equal((await s.closed).code, 1000);
      page.check_clean();
      await page.close();
    }
  });

  await t.test('a stream arrives bit for bit, plays audibly, shows on air, meters and figures; mute silences it', async () => {
    const { page, s } = await paired_page('23456789');
    const seq = known_sequence(48000 * 3);
    seq.subarray(0, 48000 * 2).set(sine(48000, 48000, 440, 0.25)); // first second: a sine, easier to hear
    const expected = bits(seq);
    const playing = s.play(48000, seq, 512);
    const st = await wait_state(page, 'on_air');
    assert.equal(st.title, 'On air');
    await page.waitForFunction(() => window.zuzi.output_peak() > 0.05, null, { timeout: 3000 });
    assert.match(await page.textContent('#rate'), /^48000 Hz/);
    await page.waitForFunction(() => /^\d+\.\d ms \(aiming at \d+ ms\)$/.test(document.getElementById('latency').textContent));
    // The meters show the played level in dBFS: about -12 for this quarter-scale sine.
    await page.waitForFunction(() => ['l', 'r'].every((c) => Math.abs(Number(document.getElementById('db-' + c).textContent) + 12) < 1));
    await page.click('#mute');
    await page.waitForTimeout(300);
    assert.ok(await page.evaluate(() => window.zuzi.output_peak()) < 1e-4, 'muted output is silent');
    await page.click('#mute');
    await playing;
    await page.waitForFunction((n) => window.zuzi.figures().frames === n, 48000 * 3);
    assert.equal(await page.evaluate(() => window.zuzi.captured_base64()), expected);
    const fig = await page.evaluate(() => window.zuzi.figures());
    assert.equal(fig.audio_packets, Math.ceil(48000 * 3 / 512));
    // The page redraws its figures every 100 ms: give it one redraw past the last packet.
    await page.waitForFunction(() => /^144000 frames/.test(document.getElementById('received').textContent), null,
      { timeout: 1000 }).catch(() => {});
    assert.match(await page.textContent('#received'), /^144000 frames in 282 packets, 0 keep-alives$/);
    s.close();
    const end = await wait_state(page, 'closed');
    assert.equal(end.title, 'Closed by the plug-in');
    page.check_clean();
    await page.close();
  });

  await t.test('keep-alives only: waiting for audio; the page plays nothing', async () => {
    const { page, s } = await paired_page('34567890');
    for (let i = 0; i < 4; i++) { s.keepalive(44100); await page.waitForTimeout(100); }
    const st = await wait_state(page, 'waiting');
    assert.equal(st.title, 'Connected, waiting for audio');
    await page.waitForFunction(() => /4 keep-alives/.test(document.getElementById('received').textContent), null,
      { timeout: 1000 }).catch(() => {});
    assert.match(await page.textContent('#received'), /0 frames in 0 packets, 4 keep-alives/);
    assert.match(await page.textContent('#rate'), /^44100 Hz/);
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a wrong code is refused in words', async () => {
    plugin.set_code('45678901');
    const page = await open();
    await pair(page, '4567 8902');
    const st = await wait_state(page, 'refused');
    assert.match(st.detail, /different code/);
    assert.equal(plugin.requests[plugin.requests.length - 1].admitted, false);
    page.check_clean();
    await page.close();
  });

  await t.test('no plug-in listening is told apart from a refusal', async () => {
    await plugin.close();
    try {
      const page = await open();
      await pair(page, '5678 9012');
      const st = await wait_state(page, 'no_pairing');
      assert.match(st.detail, /Получить код/);
      page.check_clean();
      await page.close();
    } finally {
      plugin = await new FakePlugin().listen();
    }
  });

  await t.test('bad messages end the stream with words and a close from the page', async () => {
    for (const [send, words] of [
      [(s) => s.send_raw(new Uint8Array(13)), /13 bytes/],
      [(s) => s.send_raw(new Uint8Array(4 + 8 * 2049)), /16396 bytes/],
      [(s) => s.send_text('hi'), /text message/],
    ]) {
      const { page, s } = await paired_page('56789012');
      s.send_packet(48000, known_sequence(256));
      send(s);
      const st = await wait_state(page, 'bad_data');
      assert.match(st.detail, words);
      assert.match(st.detail, /closed the connection/);
      assert.equal((await s.closed).code, 4000);
      page.check_clean();
      await page.close();
    }
  });

  await t.test('a rate change mid-stream is shown and playback goes on', async () => {
    const { page, s } = await paired_page('67890123');
    await s.play(44100, sine(44100 / 2, 44100, 440), 441);
    await wait_state(page, 'on_air');
    await s.play(96000, sine(96000 / 2, 96000, 440), 960);
    const st = await wait_state(page, 'on_air');
    assert.ok(st);
    assert.match(await page.textContent('#status-note'), /changed from 44100 Hz to 96000 Hz/);
    assert.match(await page.textContent('#rate'), /^96000 Hz/);
    assert.ok(await page.evaluate(() => window.zuzi.output_peak()) > 0.05);
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a stall in the stream shows as a late packet and an underrun, not as every packet after it', async () => {
    const { page, s } = await paired_page('90123456');
    await s.play(48000, sine(48000, 48000, 440), 480);
    await page.waitForTimeout(150);
    await s.play(48000, sine(24000, 48000, 440), 480);
    await page.waitForFunction(() => window.zuzi.figures().frames === 72000);
    await page.waitForTimeout(300);
    // One of each for the stall; a busy test machine may add a stray one, never one per packet.
    const late = Number(await page.textContent('#late'));
    const underruns = parseInt(await page.textContent('#underruns'), 10);
    assert.ok(late >= 1 && late <= 3, `late ${late}`);
    assert.ok(underruns >= 1 && underruns <= 3, `underruns ${underruns}`);
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a stream that ends mid-play without a close frame: closed by the plug-in, in other words', async () => {
    const { page, s } = await paired_page('78901234');
    await s.play(48000, sine(9600, 48000, 440), 480);
    await wait_state(page, 'on_air');
    s.drop();
    const st = await wait_state(page, 'closed_abruptly');
    assert.equal(st.title, 'Closed by the plug-in');
    assert.match(st.detail, /DAW closed/);
    page.check_clean();
    await page.close();
  });

  await t.test('opened with the code in its address and no click: offers "click to start"', async () => {
    plugin.set_code('89012345');
    const session = plugin.next_session();
    const page = await open('?code=8901%205678'.replace('5678', '2345'));
    const s = await session;
    await wait_state(page, 'waiting');
    assert.equal(await page.evaluate(() => window.zuzi.audio_state()), 'suspended');
    assert.equal(await page.isVisible('#start'), true);
    assert.equal(await page.textContent('#start'), 'Click to start the sound');
    await page.click('#start');
    await page.waitForFunction(() => window.zuzi.audio_state() === 'running');
    assert.equal(await page.isVisible('#start'), false);
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });
});
