// The receiver page in headless Chromium against the fake plug-in: pairing, bit-exact reception,
// sound, and every bad input in words without a script error.
// Binds 127.0.0.1:39741: run inside a private network namespace (scripts/test-web.sh does).
import test from 'node:test';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import fs from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { FakePlugin, known_sequence, sine } from '../support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { chromium_options } from '../../scripts/tools_env.js';
import { LoudnessMeter } from '../../web/page/loudness.js';
import { read_wav } from '../../tools/recorder/wav_file.js';

// The rule browsers apply by default: sound only after a gesture on the page.
const CHROMIUM_ARGS = ['--autoplay-policy=document-user-activation-required'];
const bits = (f32) => Buffer.from(f32.buffer, f32.byteOffset, f32.byteLength).toString('base64');
// How long a case waits for what it expects before it gives up: room for a busy machine. No case
// bounds how fast anything happens; where time itself is the point, the page's clock is held.
const GIVE_UP_MS = 30000;
// Long enough to play until a case has seen what it waits for.
const LONG_S = 50;
// The page gives up on a socket that neither opens nor fails after 4 s, on its own clock.
const GIVES_UP_AFTER_MS = 4000;

// In states where no stream ever opened, no figure may pretend to describe one.
const FIGURE_CELLS = ['rate', 'e2e', 'latency', 'underruns', 'late', 'elapsed', 'received', 'counts',
  'lufs-m', 'lufs-s', 'lufs-i', 'lra', 'true-peak'];
async function assert_no_figures(page, why) {
  // Two redraws of the figures from now.
  if (page.held_clock) await page.clock.runFor(250);
  else await page.waitForFunction((n) => window.zuzi.redraws() >= n + 2, await page.evaluate(() => window.zuzi.redraws()),
    { timeout: GIVE_UP_MS });
  for (const id of FIGURE_CELLS) assert.equal(await page.textContent('#' + id), '–', `${id} in ${why}`);
}

async function wait_state(page, state, timeout = GIVE_UP_MS) {
  try {
    await page.waitForFunction((s) => window.zuzi && window.zuzi.status().state === s, state, { timeout });
  } catch (e) {
    const now = await page.evaluate(() => window.zuzi && window.zuzi.status());
    throw new Error(`wanted state ${state}, page shows ${JSON.stringify(now)}`);
  }
  return page.evaluate(() => window.zuzi.status());
}

// Which pixels of a canvas are drawn exactly in one of the style sheet's colours (a CSS variable):
// what the page drew in that colour, whatever the theme. Rows of 0 and 1.
async function painted(page, canvas_id, variable) {
  return page.evaluate(([id, v]) => {
    const probe = document.createElement('div');
    probe.style.color = `var(${v})`;
    document.body.append(probe);
    const [r, g, b] = getComputedStyle(probe).color.match(/\d+/g).map(Number);
    probe.remove();
    const c = document.getElementById(id);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return Array.from({ length: c.height }, (_, y) => Array.from({ length: c.width }, (_, x) => {
      const i = 4 * (y * c.width + x);
      return d[i] === r && d[i + 1] === g && d[i + 2] === b ? 1 : 0;
    }));
  }, [canvas_id, variable]);
}
async function rows_in_colour(page, canvas_id, variable) {
  return (await painted(page, canvas_id, variable)).map((row) => row.reduce((a, b) => a + b, 0));
}
const total = (rows) => rows.reduce((a, b) => a + b, 0);
// Two display frames from now: the page draws its plots in the first.
const plots_drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
const busiest_row = (rows) => rows.indexOf(Math.max(...rows));

// Relative luminance (0 black, 1 white) of a CSS colour as the page computes it.
function luminance(css) {
  const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => Number(v) / 255)
    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

test('receiver page in Chromium', async (t) => {
  let plugin = await new FakePlugin().listen();
  const served = await start_page_server(0);
  const browser = await chromium.launch(chromium_options(CHROMIUM_ARGS));
  t.after(async () => { await browser.close(); served.server.close(); await plugin.close(); });

  // A fresh page for each case; any uncaught script error fails the case. With `held_clock` the
  // page's timers and clock stand still until the case moves them (page.clock.runFor).
  async function open(query = '?capture=1', context = browser, { held_clock = false } = {}) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const t0 = Date.now();
    if (held_clock) await page.clock.install({ time: t0 });
    await page.goto(served.url + query);
    await page.waitForFunction(() => window.zuzi);
    if (held_clock) await page.clock.pauseAt(t0 + 3600e3);
    page.held_clock = held_clock;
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
      await assert_no_figures(page, `invalid code "${typed}"`);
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
    // A quarter-scale sine, easy to hear, for as long as the sound checks take; then three seconds
    // of the known sequence. The page must have received exactly what was sent, in order.
    const tone = sine(48000 * LONG_S, 48000, 440, 0.25);
    const toning = s.keep_playing(48000, tone, 512);
    const st = await wait_state(page, 'on_air');
    assert.equal(st.title, 'On air');
    await page.waitForFunction(() => window.zuzi.output_peak() > 0.05, null, { timeout: GIVE_UP_MS });
    assert.match(await page.textContent('#rate'), /^48000 Hz/);
    await page.waitForFunction(() => /^\d+\.\d ms \(aiming at \d+ ms\)$/.test(document.getElementById('latency').textContent),
      null, { timeout: GIVE_UP_MS });
    // The meters show the played level in dBFS: about -12 for this quarter-scale sine.
    await page.waitForFunction(() => ['l', 'r'].every((c) => Math.abs(Number(document.getElementById('db-' + c).textContent) + 12) < 1),
      null, { timeout: GIVE_UP_MS });
    await page.click('#mute');
    await page.waitForFunction(() => window.zuzi.output_peak() < 1e-4, null, { timeout: GIVE_UP_MS })
      .catch(async () => assert.fail(`muted output peaks at ${await page.evaluate(() => window.zuzi.output_peak())}`));
    await page.click('#mute');
    const toned = await toning.stop();
    const seq = known_sequence(48000 * 3);
    await s.play(48000, seq, 512);
    const frames = toned + 48000 * 3;
    const sent = new Float32Array(2 * frames);
    sent.set(tone.subarray(0, 2 * toned));
    sent.set(seq, 2 * toned);
    await page.waitForFunction((n) => window.zuzi.figures().frames === n, frames, { timeout: GIVE_UP_MS });
    assert.equal(await page.evaluate(() => window.zuzi.captured_base64()), bits(sent));
    const packets = Math.ceil(toned / 512) + Math.ceil(48000 * 3 / 512);
    assert.equal((await page.evaluate(() => window.zuzi.figures())).audio_packets, packets);
    // The figures are redrawn every 100 ms: the next redraw shows the last packet.
    const counts = `${frames} frames in ${packets} packets, 0 keep-alives`;
    await page.waitForFunction((c) => document.getElementById('counts').textContent === c, counts, { timeout: GIVE_UP_MS })
      .catch(async () => assert.fail(`counts read "${await page.textContent('#counts')}", wanted "${counts}"`));
    // The received audio as time (under a minute here, in tenths of a second), and the time on air, in words.
    assert.equal(await page.textContent('#received'), `${(frames / 48000).toFixed(1)} s received`);
    assert.match(await page.textContent('#elapsed'), /^(\d+\.\d s|\d+ min \d\d s)$/);
    s.close();
    const end = await wait_state(page, 'closed');
    assert.equal(end.title, 'Closed by the plug-in');
    page.check_clean();
    await page.close();
  });

  await t.test('keep-alives only: waiting for audio; the page plays nothing', async () => {
    const { page, s } = await paired_page('34567890');
    for (let i = 1; i <= 4; i++) {
      s.keepalive(44100);
      await page.waitForFunction((n) => window.zuzi.figures().keepalives === n, i, { timeout: GIVE_UP_MS });
    }
    const st = await wait_state(page, 'waiting');
    assert.equal(st.title, 'Connected, waiting for audio');
    await page.waitForFunction(() => /4 keep-alives/.test(document.getElementById('counts').textContent), null,
      { timeout: GIVE_UP_MS }).catch(() => {});
    assert.match(await page.textContent('#counts'), /0 frames in 0 packets, 4 keep-alives/);
    assert.equal(await page.textContent('#elapsed'), '–', 'never on air');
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
    await assert_no_figures(page, 'refused');
    assert.equal(plugin.requests[plugin.requests.length - 1].admitted, false);
    page.check_clean();
    await page.close();
  });

  await t.test('a failed connection keeps its cause on screen past the give-up time', async () => {
    for (const [why, setup, state] of [
      ['a wrong code', () => plugin.set_code('31415926'), 'refused'],
      ['a used code', () => plugin.set_code(null), 'refused'],
      ['nothing listening', () => plugin.close(), 'no_pairing'],
    ]) {
      try {
        await setup();
        const page = await open('', browser, { held_clock: true });
        await pair(page, '3141 5927');
        await wait_state(page, state);
        await page.clock.runFor(GIVES_UP_AFTER_MS + 1000);
        assert.equal((await page.evaluate(() => window.zuzi.status())).state, state, why);
        page.check_clean();
        await page.close();
      } finally {
        if (!plugin.http.listening) plugin = await new FakePlugin().listen();
      }
    }
  });

  await t.test('no plug-in listening is told apart from a refusal', async () => {
    await plugin.close();
    try {
      const page = await open();
      await pair(page, '5678 9012');
      const st = await wait_state(page, 'no_pairing');
      assert.match(st.detail, /Получить код/);
      await assert_no_figures(page, 'no plug-in');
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
    // Each rate flows until its checks are done: once the sender stops, the buffer plays out.
    const first = s.keep_playing(44100, sine(44100 * LONG_S, 44100, 440), 441);
    await wait_state(page, 'on_air');
    await first.stop();
    const second = s.keep_playing(96000, sine(96000 * LONG_S, 96000, 440), 960);
    await page.waitForFunction(() => /96000 Hz/.test(document.getElementById('rate').textContent), null, { timeout: GIVE_UP_MS });
    await wait_state(page, 'on_air');
    assert.match(await page.textContent('#status-note'), /changed from 44100 Hz to 96000 Hz/);
    assert.match(await page.textContent('#rate'), /^96000 Hz/);
    await page.waitForFunction(() => window.zuzi.output_peak() > 0.05, null, { timeout: GIVE_UP_MS });
    await second.stop();
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a stall in the stream shows as a late packet and an underrun', async () => {
    // How many of each a given stall makes is the late-packet judge's and the buffer's to say
    // (their unit tests); here the page must show them.
    const { page, s } = await paired_page('90123456');
    const before = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440), 480);
    await wait_state(page, 'on_air');
    const sent = await before.stop();
    // The stall lasts until the page itself says the audio stopped: longer than any buffer target.
    await wait_state(page, 'waiting');
    await s.play(48000, sine(24000, 48000, 440), 480);
    await page.waitForFunction((n) => window.zuzi.figures().frames === n, sent + 24000, { timeout: GIVE_UP_MS });
    await page.waitForFunction(() => Number(document.getElementById('late').textContent) >= 1 &&
      parseInt(document.getElementById('underruns').textContent, 10) >= 1, null, { timeout: GIVE_UP_MS })
      .catch(async () => assert.fail(`late ${await page.textContent('#late')}, underruns ${await page.textContent('#underruns')}`));
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a stream that ends mid-play without a close frame: closed by the plug-in, in other words', async () => {
    const { page, s } = await paired_page('78901234');
    const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440), 480);
    await wait_state(page, 'on_air');
    s.drop();
    await playing.done;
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

  await t.test('opened with the code in its address and no click, audio arriving: "waiting for a click", meters follow the stream', async () => {
    plugin.set_code('81234567');
    const session = plugin.next_session();
    const page = await open('?code=81234567');
    const s = await session;
    await wait_state(page, 'waiting');
    const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440, 0.25), 480);
    const st = await wait_state(page, 'held');
    assert.equal(st.title, 'Sound is waiting for a click');
    assert.match(st.detail, /Click to start the sound/);
    assert.equal(await page.evaluate(() => window.zuzi.audio_state()), 'suspended');
    // A quarter-scale sine reads about -12 dBFS although nothing is played yet.
    await page.waitForFunction(() => ['l', 'r'].every((c) => Math.abs(Number(document.getElementById('db-' + c).textContent) + 12) < 1),
      null, { timeout: GIVE_UP_MS });
    // Loudness too comes from the stream: what the meter reads of this very sine on its own.
    const ref = new LoudnessMeter(48000);
    ref.push(sine(48000, 48000, 440, 0.25), 48000);
    const want = ref.readings().momentary;
    try {
      await page.waitForFunction((w) => Math.abs(Number(document.getElementById('lufs-m').textContent) - w) < 0.15,
        want, { timeout: GIVE_UP_MS });
    } catch (e) {
      assert.fail(`momentary ${await page.textContent('#lufs-m')} LUFS, wanted ${want.toFixed(2)}`);
    }
    assert.ok(Math.abs(Number(await page.textContent('#true-peak')) + 12.04) < 0.2, 'true peak of a quarter-scale sine');
    assert.equal(await page.getAttribute('#true-peak', 'class'), '', 'far below the warning level');
    await page.click('#start');
    await wait_state(page, 'on_air');
    await playing.stop();
    await page.waitForFunction(() => document.getElementById('lufs-i').textContent !== '–', null, { timeout: GIVE_UP_MS });
    await page.click('#loudness-reset');
    assert.equal(await page.textContent('#lufs-i'), '–', 'reset forgets the measurement');
    assert.equal(await page.textContent('#true-peak'), '–');
    // Above full scale: the sign is written and the reading is marked as an over.
    const loud = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440, 10 ** (3 / 20)), 480);
    await page.waitForFunction(() => document.getElementById('true-peak').className === 'over', null, { timeout: GIVE_UP_MS })
      .catch(async () => assert.fail(`true peak ${await page.textContent('#true-peak')}, class '${await page.getAttribute('#true-peak', 'class')}'`));
    assert.match(await page.textContent('#true-peak'), /^\+(2\.9|3\.0|3\.1)$/);
    assert.match(await page.textContent('#db-l'), /^\+(2\.9|3\.0|3\.1)$/, 'the peak meter too');
    await loud.stop();
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a port held by something that never answers: the page gives up after 4 s, says why, and tries again', async () => {
    await plugin.close();
    const held = [];
    const silent = net.createServer((sock) => held.push(sock));
    await new Promise((r) => silent.listen(39741, '127.0.0.1', r));
    try {
      // The page's clock is held: the give-up comes at exactly its time on that clock.
      const page = await open('', browser, { held_clock: true });
      const socket = page.waitForEvent('websocket', { timeout: GIVE_UP_MS });
      await pair(page, '1234 5678');
      await socket;
      const state = () => page.evaluate(() => window.zuzi.status().state);
      await page.clock.runFor(GIVES_UP_AFTER_MS - 1);
      assert.equal(await state(), 'connecting', `${GIVES_UP_AFTER_MS - 1} ms after the socket`);
      await page.clock.runFor(1);
      assert.equal(await state(), 'no_answer', `${GIVES_UP_AFTER_MS} ms after the socket`);
      const st = await page.evaluate(() => window.zuzi.status());
      assert.match(st.detail, /busy with another page, or something else holds its port/);
      assert.equal(await page.isVisible('#retry'), true);
      assert.equal(await page.textContent('#connect'), 'Connect');
      await assert_no_figures(page, 'no answer');
      // The holder goes away and the plug-in shows the code: Try again connects.
      for (const sock of held) sock.destroy();
      await new Promise((r) => silent.close(r));
      plugin = await new FakePlugin().listen();
      plugin.set_code('12345678');
      const session = plugin.next_session();
      await page.click('#retry');
      const s = await session;
      await wait_state(page, 'waiting');
      assert.equal(await page.isVisible('#retry'), false);
      s.close();
      await wait_state(page, 'closed');
      page.check_clean();
      await page.close();
    } finally {
      for (const sock of held) sock.destroy();
      if (silent.listening) await new Promise((r) => silent.close(r));
      if (!plugin.http.listening) plugin = await new FakePlugin().listen();
    }
  });

  await t.test('controls: the volume shows its value, Mute keeps its width, the meters have a dB scale, no request fails', async () => {
    const page = await browser.newPage();
    const failed = [];
    page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
    page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
    await page.goto(served.url, { waitUntil: 'networkidle', timeout: GIVE_UP_MS });
    await page.waitForFunction(() => window.zuzi);
    assert.deepEqual(failed, [], 'every request of a plain load is answered');
    assert.equal(await page.textContent('#volume-value'), '80 %');
    await page.fill('#volume', '35');
    assert.equal(await page.textContent('#volume-value'), '35 %');
    const width = () => page.evaluate(() => document.getElementById('mute').getBoundingClientRect().width);
    const before = await width();
    await page.click('#mute');
    assert.equal(await page.textContent('#mute'), 'Unmute');
    assert.equal(await width(), before);
    const ticks = await page.$$eval('#meters .ticks span', (els) => els.map((e) => e.textContent));
    assert.deepEqual(ticks, ['−60', '−48', '−36', '−24', '−12', '0']);
    await page.close();
  });

  await t.test('the latency choice: remembered by the browser, followed by the player, its aim and the heard latency shown', async () => {
    // Low and Normal aim where this browser's device and the packets call for, Normal higher.
    const cases = [['low', 4, 60], ['safe', 150, 150], ['normal', 10, 80]];
    // One browser profile for all: what one visit chose, the next one finds.
    const context = await browser.newContext();
    t.after(() => context.close());
    for (const [choice, lo, hi] of cases) {
      const code = '9' + String(lo).padStart(7, '1');
      const setup = await open('', context);
      await setup.selectOption('#profile', choice);
      await setup.close();
      plugin.set_code(code);
      const page = await open('?capture=1', context);
      assert.equal(await page.inputValue('#profile'), choice, 'remembered across loads');
      const session = plugin.next_session();
      await pair(page, code);
      const s = await session;
      await wait_state(page, 'waiting');
      const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440, 0.25), 480);
      // The player follows the choice once it plays; the heard latency is shown beside it.
      await page.waitForFunction(([a, b]) => {
        const p = window.zuzi.figures().player;
        return p && p.playing && p.target_ms >= a && p.target_ms <= b && document.getElementById('e2e').textContent !== '–';
      }, [lo, hi], { timeout: GIVE_UP_MS })
        .catch(async () => assert.fail(`${choice}: player ${JSON.stringify(await page.evaluate(() => window.zuzi.figures().player))}`));
      // Both figures as one refresh drew them: the buffer keeps moving (Safe is still filling).
      const [e2e_text, latency_text, label, labels] = await page.evaluate(() => [
        ...['e2e', 'latency'].map((id) => document.getElementById(id).textContent),
        document.querySelector('#profile option:checked').textContent,
        [...document.querySelectorAll('#profile option')].map((o) => o.textContent)]);
      const [e2e, buffered] = [parseFloat(e2e_text), parseFloat(latency_text)];
      assert.ok(e2e > buffered, `${choice}: heard after ${e2e_text}, buffered ${latency_text}`);
      // The chosen one's label says the aim the figures show; the others what they would aim at.
      const aim = /\(aiming at (\d+) ms\)/.exec(latency_text)[1];
      assert.match(label, choice === 'safe' ? /^Safe \(aims at 150 ms, busy machine\)$/ : new RegExp(`\\(aims at ${aim} ms here\\)$`));
      // Low's own label carries what its underruns added, if any; the others' the plain aims.
      const [low, normal] = labels.slice(0, 2).map((l) => Number(/aims at (\d+) ms here/.exec(l)[1]));
      if (choice !== 'low') assert.ok(low < normal, labels.join(' | '));
      if (choice === 'low') {
        // Switched to Safe while playing, the buffer fills for a while and says so beside the choice.
        await page.selectOption('#profile', 'safe');
        await page.waitForFunction(() => /^Safe: filling, \d+ of 150 ms$/.test(document.getElementById('profile-state').textContent),
          null, { timeout: GIVE_UP_MS });
      }
      await playing.stop();
      s.close();
      await wait_state(page, 'closed');
      page.check_clean();
      await page.close();
    }
  });

  await t.test('a page whose document carries the worklet loads it from there, not from its file', async () => {
    const worklet = (await fs.readFile(new URL('../../web/page/player-worklet.js', import.meta.url), 'utf8'))
      .replace(/^import .*$/m, '');
    const jitter = (await fs.readFile(new URL('../../web/page/jitter.js', import.meta.url), 'utf8')).replace(/^export /gm, '');
    // A copy of the page whose document carries the worklet, its policy letting Blob URLs run.
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'zuzi-page-'));
    await fs.cp(new URL('../../web/page/', import.meta.url), dir, { recursive: true });
    const html = (await fs.readFile(path.join(dir, 'index.html'), 'utf8'))
      .replace("default-src 'self';", "default-src 'self'; script-src 'self' blob:;")
      .replace('</body>', `<script type="text/plain" id="zuzi-worklet-source">${jitter}\n${worklet}</script>\n</body>`);
    await fs.writeFile(path.join(dir, 'index.html'), html);
    await fs.rm(path.join(dir, 'player-worklet.js'));
    const copy = await start_page_server(0, dir);
    t.after(async () => { copy.server.close(); await fs.rm(dir, { recursive: true, force: true }); });
    const page = await browser.newPage();
    const asked = [], errors = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(copy.url + '?capture=1');
    await page.waitForFunction(() => window.zuzi);
    plugin.set_code('24681357');
    const session = plugin.next_session();
    await pair(page, '24681357');
    const s = await session;
    await wait_state(page, 'waiting');
    const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440, 0.25), 480);
    await page.waitForFunction(() => window.zuzi.output_peak() > 0.05, null, { timeout: GIVE_UP_MS });
    await playing.stop();
    assert.ok(!asked.includes('/player-worklet.js'), `requests: ${asked.join(' ')}`);
    s.close();
    await wait_state(page, 'closed');
    assert.deepEqual(errors, [], 'no script errors');
    await page.close();
  });

  await t.test('opened from a file: never asks for /bridge-status, shows the combined words', async () => {
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'zuzi-page-'));
    const file_browser = await chromium.launch(chromium_options([...CHROMIUM_ARGS, '--allow-file-access-from-files']));
    try {
      await fs.cp(new URL('../../web/page/', import.meta.url), dir, { recursive: true });
      const page = await file_browser.newPage();
      const seen = [];
      page.on('request', (r) => seen.push(r.url()));
      page.on('console', (m) => seen.push(m.text()));
      page.on('pageerror', (e) => seen.push(String(e)));
      await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
      await page.waitForFunction(() => window.zuzi);
      for (const [code, why] of [['5555 5555', 'refused'], ['1357 2468', 'no plug-in']]) {
        plugin.set_code(why === 'refused' ? '55555556' : null);
        if (why === 'no plug-in') await plugin.close();
        await pair(page, code);
        const st = await wait_state(page, 'refused_or_missing');
        assert.match(st.detail, /Получить код/);
        if (why === 'no plug-in') plugin = await new FakePlugin().listen();
      }
      assert.deepEqual(seen.filter((x) => /bridge-status/.test(x)), []);
      await page.close();
    } finally {
      await file_browser.close();
      await fs.rm(dir, { recursive: true, force: true });
      if (!plugin.http.listening) plugin = await new FakePlugin().listen();
    }
  });

  await t.test('recording in the page: Save downloads exactly the samples received, bit for bit, one file per rate', async () => {
    const context = await browser.newContext({ acceptDownloads: true });
    t.after(() => context.close());
    plugin.set_code('36925814');
    const page = await open('', context);
    const session = plugin.next_session();
    await pair(page, '36925814');
    const s = await session;
    await wait_state(page, 'waiting');
    await page.click('#record');
    assert.equal(await page.textContent('#record'), 'Stop recording');
    const first = known_sequence(48000 * 2);
    const second = known_sequence(44100, 48000 * 2);
    await s.play(48000, first, 512);
    await s.play(44100, second, 441);
    await page.waitForFunction((n) => window.zuzi.figures().frames === n, 48000 * 2 + 44100, { timeout: GIVE_UP_MS });
    await page.click('#record');
    const downloads = [];
    const both = new Promise((resolve) => page.on('download', (d) => { if (downloads.push(d) === 2) resolve(); }));
    await page.click('#save');
    await Promise.race([both, new Promise((resolve) => setTimeout(resolve, GIVE_UP_MS).unref())]);
    assert.deepEqual(downloads.map((d) => d.suggestedFilename()), ['zuzi-recording.wav', 'zuzi-recording.2.wav']);
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'zuzi-dl-'));
    t.after(() => fs.rm(dir, { recursive: true, force: true }));
    for (const [d, rate, seq] of [[downloads[0], 48000, first], [downloads[1], 44100, second]]) {
      const file = path.join(dir, d.suggestedFilename());
      await d.saveAs(file);
      const w = read_wav(file);
      assert.equal(w.rate, rate);
      assert.equal(bits(w.samples), bits(seq), `${d.suggestedFilename()} equals the played sequence`);
    }
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('the stereo view: correlation +1 for mono and -1 for an inverted channel; the spectrum pauses while hidden', async () => {
    plugin.set_code('14725836');
    const page = await open();
    const session = plugin.next_session();
    await pair(page, '14725836');
    const s = await session;
    await wait_state(page, 'waiting');
    const mono = sine(48000 * LONG_S, 48000, 440, 0.25);
    const inverted = mono.slice();
    for (let k = 0; k < inverted.length; k += 2) inverted[k + 1] = -inverted[k];
    for (const [signal, want] of [[mono, '+1.00'], [inverted, '-1.00']]) {
      const playing = s.keep_playing(48000, signal, 480);
      await page.waitForFunction((w) => document.getElementById('correlation').textContent === w, want, { timeout: GIVE_UP_MS })
        .catch(async () => assert.fail(`correlation ${await page.textContent('#correlation')}, wanted ${want}`));
      await playing.stop();
    }
    const drawn = () => page.evaluate(() => window.zuzi.frames_drawn());
    // Display frames passing, counted by the page's own requestAnimationFrame.
    const display_frames = (n) => page.evaluate((k) => new Promise((resolve) => {
      const step = () => (--k <= 0 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    }), n);
    const a = await drawn();
    await page.waitForFunction((n) => window.zuzi.frames_drawn() > n + 5, a, { timeout: GIVE_UP_MS });
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    // A draw already scheduled runs in the next frame, finds the page hidden and draws nothing.
    const b = await drawn();
    await display_frames(10);
    assert.equal(await drawn(), b, 'nothing drawn in ten display frames while hidden');
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.waitForFunction((n) => window.zuzi.frames_drawn() > n, b, { timeout: GIVE_UP_MS })
      .catch(() => assert.fail('drawing resumes when shown'));
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('a stream that stops shows nothing live: M, S, correlation, spectrum, buffer and latency go; the session\'s totals stay, marked', async () => {
    const tone = sine(48000 * LONG_S, 48000, 440, 0.25);
    const ref = new LoudnessMeter(48000);
    ref.push(tone.subarray(0, 2 * 48000 * 4), 48000 * 4);
    for (const [why, end, state] of [
      ['Disconnect', (page) => page.click('#connect'), 'stopped'],
      ['the plug-in closing', (page, s) => s.close(), 'closed'],
      ['the connection dropping', (page, s) => s.drop(), 'closed_abruptly'],
    ]) {
      const { page, s } = await paired_page('42424242');
      const playing = s.keep_playing(48000, tone, 480);
      const live = ['lufs-m', 'lufs-s', 'correlation', 'e2e', 'latency', 'elapsed'];
      // Short-term needs 3 s of stream and the graph two of its points; the playing stream shows all.
      await page.waitForFunction((ids) => ids.every((id) => document.getElementById(id).textContent !== '–') &&
        window.zuzi.figures().frames > 48000 * 4, live, { timeout: GIVE_UP_MS })
        .catch(async () => assert.fail(`${why}: live readings ${JSON.stringify(await Promise.all(live.map((id) => page.textContent('#' + id))))}`));
      assert.ok(total(await rows_in_colour(page, 'spectrum', '--accent')) > 0, `${why}: the spectrum draws while the stream plays`);
      assert.equal(await page.isVisible('#last-session'), false);
      await end(page, s);
      await wait_state(page, state);
      await page.waitForFunction((n) => window.zuzi.redraws() >= n + 2,
        await page.evaluate(() => window.zuzi.redraws()), { timeout: GIVE_UP_MS });
      await plots_drawn(page);
      for (const id of live) assert.equal(await page.textContent('#' + id), '–', `${why}: ${id}`);
      assert.equal(total(await rows_in_colour(page, 'spectrum', '--accent')), 0, `${why}: no spectrum bars left`);
      assert.equal(await page.isVisible('#correlation-dot'), false, `${why}: no correlation mark`);
      for (const id of ['stereo', 'spectrum-block']) {
        assert.ok(await page.$eval('#' + id, (el) => el.classList.contains('stale')), `${why}: #${id} greyed`);
      }
      // What summarises the session stays, and says it is the last session's.
      const integrated = Number(await page.textContent('#lufs-i'));
      assert.ok(Math.abs(integrated - ref.readings().integrated) < 0.2, `${why}: integrated ${integrated}`);
      assert.ok(Math.abs(Number(await page.textContent('#true-peak')) + 12.04) < 0.2, `${why}: true peak kept`);
      assert.notEqual(await page.textContent('#lufs-m-max'), '–', `${why}: max momentary kept`);
      assert.equal(await page.isVisible('#last-session'), true, `${why}: marked as the last session's`);
      assert.ok(total(await rows_in_colour(page, 'loudness-graph', '--accent')) > 0, `${why}: the graph keeps the session's line`);
      await playing.stop();
      page.check_clean();
      await page.close();
    }
  });

  await t.test('the column holds everything from 360 px to a desktop, idle and on air; no sideways scroll', async () => {
    const overflow = (page) => page.evaluate(() => {
      const main = document.querySelector('main');
      const right = main.getBoundingClientRect().right - parseFloat(getComputedStyle(main).paddingRight);
      const out = [];
      for (const el of main.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.right > right + 0.5) out.push(`${el.tagName.toLowerCase()}#${el.id}.${el.className} right ${r.right.toFixed(1)} > ${right.toFixed(1)}`);
      }
      const doc = document.documentElement;
      if (doc.scrollWidth > doc.clientWidth) out.push(`scrolls sideways: ${doc.scrollWidth} > ${doc.clientWidth}`);
      return out;
    });
    for (const width of [360, 1280]) {
      const context = await browser.newContext({ viewport: { width, height: 800 } });
      try {
        const page = await open('', context);
        assert.deepEqual(await overflow(page), [], `${width} px, idle`);
        plugin.set_code('36036036');
        const session = plugin.next_session();
        await pair(page, '36036036');
        const s = await session;
        const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 440, 0.25), 480);
        await page.waitForFunction(() => document.getElementById('lufs-s').textContent !== '–' &&
          document.getElementById('latency').textContent !== '–', null, { timeout: GIVE_UP_MS });
        await page.selectOption('#target', 'custom');
        assert.equal(await page.textContent('#connect'), 'Disconnect');
        assert.deepEqual(await overflow(page), [], `${width} px, on air`);
        await playing.stop();
        s.close();
        await wait_state(page, 'closed');
        assert.deepEqual(await overflow(page), [], `${width} px, ended`);
        page.check_clean();
        await page.close();
      } finally {
        await context.close();
      }
    }
  });

  await t.test('light and dark follow the system, the plots too', async () => {
    for (const [scheme, dark] of [['dark', true], ['light', false]]) {
      const context = await browser.newContext({ colorScheme: scheme });
      try {
        const page = await open('', context);
        await plots_drawn(page);
        const [bg, fg] = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
        const plots = await page.evaluate(() => ['spectrum', 'loudness-graph'].map((id) => {
          const c = document.getElementById(id);
          const [r, g, b, a] = c.getContext('2d').getImageData(c.width - 2, 2, 1, 1).data;
          return a === 255 ? `rgb(${r}, ${g}, ${b})` : `not painted (alpha ${a})`;
        }));
        if (dark) {
          assert.ok(luminance(bg) < 0.05 && luminance(fg) > 0.6, `${scheme}: background ${bg}, text ${fg}`);
          for (const p of plots) assert.ok(p.startsWith('rgb') && luminance(p) < 0.05, `${scheme}: plot background ${p}`);
        } else {
          assert.ok(luminance(bg) > 0.8 && luminance(fg) < 0.05, `${scheme}: background ${bg}, text ${fg}`);
          for (const p of plots) assert.ok(p.startsWith('rgb') && luminance(p) > 0.8, `${scheme}: plot background ${p}`);
        }
        page.check_clean();
        await page.close();
      } finally {
        await context.close();
      }
    }
  });

  await t.test('the loudness target: its line sits at the chosen level, the browser remembers the choice, a -23 LUFS tone draws on it', async () => {
    const context = await browser.newContext();
    try {
      const page = await open('', context);
      const line_row = async (p = page) => {
        await plots_drawn(p);
        return busiest_row(await rows_in_colour(p, 'loudness-graph', '--target'));
      };
      assert.equal(await page.inputValue('#target'), '-23', 'EBU R128 unless chosen otherwise');
      assert.equal(await page.isVisible('#target-custom'), false);
      const at23 = await line_row();
      await page.selectOption('#target', '-14');
      const at14 = await line_row();
      await page.selectOption('#target', 'custom');
      await page.fill('#target-custom', '-32');
      const at32 = await line_row();
      // One scale in LUFS: 9 LU up from -23 to -14, 9 LU down to -32.
      assert.ok(at14 < at23 && at23 < at32, `rows ${at14}, ${at23}, ${at32}`);
      assert.ok(Math.abs((at23 - at14) - (at32 - at23)) <= 1, `rows ${at14}, ${at23}, ${at32}`);
      await page.close();
      const again = await open('', context);
      assert.equal(await again.inputValue('#target'), 'custom');
      assert.equal(await again.inputValue('#target-custom'), '-32');
      assert.equal(await line_row(again), at32, 'drawn at the remembered level');
      // A 1 kHz tone at -23 dBFS on both channels reads -23 LUFS: its short-term line and its
      // integrated line lie on the -23 target line.
      await again.selectOption('#target', '-23');
      plugin.set_code('23000023');
      const session = plugin.next_session();
      await pair(again, '23000023');
      const s = await session;
      const playing = s.keep_playing(48000, sine(48000 * LONG_S, 48000, 1000, 10 ** (-23 / 20)), 480);
      await again.waitForFunction(() => document.getElementById('lufs-s').textContent === '-23.0' &&
        document.getElementById('lufs-i').textContent === '-23.0', null, { timeout: GIVE_UP_MS })
        .catch(async () => assert.fail(`short-term ${await again.textContent('#lufs-s')}, integrated ${await again.textContent('#lufs-i')}`));
      // Two points of the graph at least: one every half second.
      await again.waitForTimeout(1200);
      const target_row = await line_row(again);
      for (const v of ['--accent', '--fg']) {
        const row = busiest_row(await rows_in_colour(again, 'loudness-graph', v));
        assert.ok(Math.abs(row - target_row) <= 1, `${v} line at row ${row}, the -23 target at ${target_row}`);
      }
      await playing.stop();
      s.close();
      await wait_state(again, 'closed');
      again.check_clean();
      await again.close();
    } finally {
      await context.close();
    }
  });

  await t.test('max momentary and short-term: shown, cleared by Reset maxima without touching the integrated value, then measured again', async () => {
    const { page, s } = await paired_page('51515151');
    const text = (id) => page.textContent('#' + id);
    const loud = sine(48000 * 4, 48000, 1000, 0.5), quiet = sine(48000 * 4, 48000, 1000, 0.125);
    const ref = (x) => { const m = new LoudnessMeter(48000); m.push(x, x.length / 2); return m.readings(); };
    const near = async (id, want, why) => {
      const v = Number(await text(id));
      assert.ok(Math.abs(v - want) < 0.1, `${why}: ${id} reads ${await text(id)}, wanted ${want.toFixed(2)}`);
    };
    // The loud tone, then digital silence as long as a short-term window, so that no window after
    // the reset reaches back into the loud part.
    const first = new Float32Array(loud.length + 2 * 48000 * 3.5);
    first.set(loud);
    await s.play(48000, first, 480);
    // The stream waits after its last packet: M and S no longer read, their maxima do.
    await page.waitForFunction(() => window.zuzi.status().state === 'waiting' && document.getElementById('lufs-m').textContent === '–',
      null, { timeout: GIVE_UP_MS });
    await near('lufs-m-max', ref(loud).max_momentary, 'the loud tone');
    await near('lufs-s-max', ref(loud).max_short_term, 'the loud tone');
    const before = { i: await text('lufs-i'), lra: await text('lra') };
    await page.click('#max-reset');
    for (const id of ['lufs-m-max', 'lufs-s-max', 'true-peak']) assert.equal(await text(id), '–', `${id} after Reset maxima`);
    assert.deepEqual({ i: await text('lufs-i'), lra: await text('lra') }, before, 'the integrated value and the range stay');
    await s.play(48000, quiet, 480);
    await page.waitForFunction((n) => window.zuzi.figures().frames === n, first.length / 2 + 48000 * 4, { timeout: GIVE_UP_MS });
    await page.waitForFunction(() => window.zuzi.redraws() > 0 && document.getElementById('lufs-s-max').textContent !== '–', null,
      { timeout: GIVE_UP_MS });
    await near('lufs-m-max', ref(quiet).max_momentary, 'the quiet tone after the reset');
    await near('lufs-s-max', ref(quiet).max_short_term, 'the quiet tone after the reset');
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });

  await t.test('the spectrum tells 440 Hz from 660 Hz, each at its place on the Hz axis and its level on the dB axis', async () => {
    const { page, s } = await paired_page('44066044');
    const a = sine(48000 * LONG_S, 48000, 440, 0.25), b = sine(48000 * LONG_S, 48000, 660, 0.25);
    for (let k = 0; k < a.length; k++) a[k] += b[k];
    const playing = s.keep_playing(48000, a, 480);
    await wait_state(page, 'on_air');
    // A full block of the view's FFT has arrived once 16384 frames have.
    await page.waitForFunction(() => window.zuzi.figures().frames > 48000, null, { timeout: GIVE_UP_MS });
    await plots_drawn(page);
    const bars = await painted(page, 'spectrum', '--accent');
    // The highest row of the bars' colour in each column, or the canvas's height where there is none.
    const columns = bars[0].map((_, x) => { const y = bars.findIndex((row) => row[x]); return y < 0 ? bars.length : y; });
    const at = await page.evaluate(() => {
      const z = window.zuzi;
      // Each tone's place give or take a semitone: a sine near a band's edge lies in either band.
      // Between them, a quarter tone either side of their geometric mean.
      const around = (hz, cents) => [z.spectrum_at(hz / 2 ** (cents / 1200), 0)[0], z.spectrum_at(hz * 2 ** (cents / 1200), 0)[0]];
      return { f440: around(440, 100), f660: around(660, 100), between: around(539, 50),
        level: z.spectrum_at(440, -12)[1], dip: z.spectrum_at(440, -40)[1] };
    });
    const top = ([a, b]) => Math.min(...columns.slice(Math.floor(a), Math.ceil(b) + 1));
    // A quarter-scale sine reads -12 dBFS, a band's bar within a few pixels of it.
    for (const f of ['f440', 'f660']) assert.ok(Math.abs(top(at[f]) - at.level) <= 4, `${f}: bar top ${top(at[f])}, -12 dB at ${at.level}`);
    assert.ok(top(at.between) > at.dip, `between them (539 Hz) the bar top ${top(at.between)} is below -40 dB at ${at.dip}`);
    await playing.stop();
    s.close();
    await wait_state(page, 'closed');
    page.check_clean();
    await page.close();
  });
});
