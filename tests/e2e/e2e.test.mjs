// End to end through the real plug-in: the test host plays the reproducible sequence through
// the bundle (the Windows one under Wine, or the Linux one natively) with its editor open; this test clicks "Получить код", reads
// the code off the editor's pixels, pairs the receiver page in headless Chromium with it, checks
// the samples bit for bit, the sound and the statuses, then pairs the recorder the same way.
// Needs DISPLAY (Xvfb), a private network namespace and for Windows a WINEPREFIX; scripts/e2e.sh
// sets them up and names the test host (ZUZI_HOST_EXE), the program that runs it (ZUZI_HOST_RUNNER:
// Wine, or empty to run it directly), the bundle's path as the host sees it (ZUZI_BUNDLE), the
// plug-in's name in the report (ZUZI_E2E_TARGET) and the folder for screenshots (ZUZI_SHOTS).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { start_page_server } from '../../web/serve.js';
import { read_wav } from '../../tools/recorder/wav_file.js';
import { editor_driver } from '../../tools/editor_driver/editor_driver.js';
import { chromium_options, tool } from '../../scripts/tools_env.js';
import { check_sequence, wait_for, GIVE_UP_MS, or_timeout } from '../support/sequence.js';

const RATE = 48000, BLOCK = 480;
const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { ZUZI_HOST_EXE: host_exe, ZUZI_BUNDLE: bundle, ZUZI_SHOTS: shots } = process.env;
const runner = process.env.ZUZI_HOST_RUNNER ?? tool('ZUZI_WINE');
const target = process.env.ZUZI_E2E_TARGET || 'the Windows plug-in under Wine';
function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

test(`end to end through ${target}`, async (t) => {
  assert.ok(host_exe && bundle && shots, 'ZUZI_HOST_EXE, ZUZI_BUNDLE and ZUZI_SHOTS name the run (scripts/e2e.sh sets them)');
  fs.mkdirSync(shots, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-e2e-'));
  const drive = editor_driver(shots);
  // Each step is a subtest; a step whose result the rest needs stops the run when it has none.
  const need = (value, what) => { if (!value) throw new Error(`stopped: ${what}`); return value; };
  async function get_code(name) {
    let code = null;
    await t.test(`"Получить код" clicked and an eight-digit code read off the editor (${name})`, async () => {
      code = await drive('new-code', name);
      assert.ok(code, 'no code read off the editor');
    });
    return code;
  }
  // The editor's text once it shows `word` (null if it never does within the give-up).
  const editor_shows = (word, shot) => wait_for(() => drive('text', shot).then((text) => (text && text.includes(word) ? text : null)),
    GIVE_UP_MS);

  const host_args = [host_exe, '--play', bundle, '--rate', String(RATE), '--block', String(BLOCK),
    '--signal', 'sequence', '--editor'];
  const host = runner ? spawn(runner, host_args, { stdio: ['pipe', 'pipe', 'ignore'] })
    : spawn(host_args[0], host_args.slice(1), { stdio: ['pipe', 'pipe', 'ignore'] });
  let host_out = '';
  host.stdout.on('data', (d) => { host_out += d; });
  const host_ended = new Promise((r) => host.on('close', (status) => r(status)));

  let browser = null, served = null;
  try {
    let shown = false;
    await t.test('the test host shows the editor', async () => {
      shown = (await drive('wait-editor', '30')) !== null;
      assert.ok(shown, 'no editor window within 30 s');
    });
    need(shown, 'no editor window');
    const start_us = Number((await wait_for(() => /audio starts at (\d+) us/.exec(host_out), GIVE_UP_MS) || [])[1]);
    await t.test('the editor first reads ready', async () => {
      const text = await editor_shows('Готов', 'editor-ready.png');
      assert.ok(text, await drive('text', 'editor-ready.png'));
    });

    const code = need(await get_code('editor-code'), 'no code');

    served = await start_page_server(0);
    browser = await chromium.launch(chromium_options());
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(served.url + '?capture=1');
    await page.fill('#code', code);
    await page.click('#connect');
    await t.test('the page shows "On air"', async () => {
      const on_air = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'on_air'), GIVE_UP_MS);
      assert.ok(on_air, JSON.stringify(await page.evaluate(() => window.zuzi.status())));
    });
    await t.test('the editor shows "В эфире"', async () => {
      const text = await editor_shows('эфире', 'editor-on-air.png');
      assert.ok(text, await drive('text', 'editor-on-air.png'));
    });
    await t.test('the Web Audio output is not silent', async () => {
      const peak = await wait_for(() => page.evaluate(() => window.zuzi.output_peak()).then((p) => (p > 0.01 ? p : 0)), GIVE_UP_MS);
      assert.ok(peak > 0.01, `peak ${peak}`);
    });
    // Two seconds of the stream before it is stopped, for the bit-exact check below.
    await wait_for(() => page.evaluate((n) => window.zuzi.figures().frames >= n, 2 * RATE), GIVE_UP_MS);
    await page.screenshot({ path: path.join(shots, 'page-on-air.png') });

    await t.test('"Остановить" clicked on the editor', async () => {
      assert.equal(await drive('click-word', 'Остановить', 'editor-stop-before.png'), 'clicked');
    });
    await t.test('the page says the plug-in closed the stream', async () => {
      const closed = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'closed'), GIVE_UP_MS);
      assert.ok(closed, JSON.stringify(await page.evaluate(() => [window.zuzi.status(), window.zuzi.close_event()])));
    });
    await page.screenshot({ path: path.join(shots, 'page-closed.png') });

    const b64 = await page.evaluate(() => window.zuzi.captured_base64());
    const bytes = Buffer.from(b64, 'base64');
    const seq = check_sequence(new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4));
    await t.test('the page received exactly the played samples, bit for bit and in order', () => {
      assert.ok(seq.ok && seq.frames > RATE, seq.detail);
    });
    await t.test('no script error on the page', () => {
      assert.deepEqual(errors, []);
    });

    // Latency from the process call of each packet's newest block to its arrival in the page.
    const arrivals = await page.evaluate(() => window.zuzi.arrivals());
    if (start_us && seq.ok) {
      let frame = seq.first;
      const lat = [];
      for (const [at_ms, n] of arrivals) {
        frame += n;
        const newest_block = Math.floor((frame - 1) / BLOCK) * BLOCK;
        lat.push(at_ms - (start_us / 1000 + newest_block / RATE * 1000));
      }
      lat.sort((a, b) => a - b);
      t.diagnostic(`LATENCY process -> page over ${lat.length} packets: median ${percentile(lat, 0.5).toFixed(2)} ms, ` +
        `p99 ${percentile(lat, 0.99).toFixed(2)} ms, min ${lat[0].toFixed(2)} ms, max ${lat[lat.length - 1].toFixed(2)} ms`);
    }
    await page.close();

    // The recorder, paired the same way.
    const code2 = need(await get_code('editor-code-2'), 'no second code');
    const wav = path.join(tmp, 'e2e.wav');
    const rec = spawn(process.execPath, [path.join(ROOT, 'tools/recorder/record.js'), code2.replace(' ', ''), wav, '--seconds', '2', '--json'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    rec.stdout.on('data', (d) => { out += d; });
    const status = await new Promise((r) => rec.on('close', r));
    await t.test('the recorder ran two seconds', () => {
      const summary = out ? JSON.parse(out) : {};
      assert.equal(status, 0, `${summary.outcome}; ${summary.frames} frames, ${summary.packets} packets, ${summary.keepalives} keep-alives`);
    });
    await t.test('the recorder\'s WAV holds the played samples, bit for bit, at 48000 Hz', () => {
      const w = read_wav(wav);
      const rs = check_sequence(w.samples);
      assert.ok(rs.ok && w.rate === RATE && rs.frames > RATE, `${rs.detail}, rate ${w.rate}`);
    });
  } finally {
    if (browser) await browser.close();
    if (served) served.server.close();
    host.stdin.end();
    await drive('close-host');
    const status = await or_timeout(host_ended, GIVE_UP_MS);
    if (status === 'timeout') host.kill();
    await t.test('the host saw every output equal its input', () => {
      assert.notEqual(status, 'timeout', `the test host did not end within ${GIVE_UP_MS / 1000} s of being closed`);
      const tail = host_out.trim().split('\n').pop();
      assert.match(tail, /bit for bit/);
    });
  }
});
