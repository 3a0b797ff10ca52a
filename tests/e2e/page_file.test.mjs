// End to end through the self-contained receiver page opened from disk (file://), as a user who
// unpacked the release opens it: the test host plays the reproducible sequence through the
// Windows plug-in under Wine with its editor open; the test reads the code off the editor, pairs
// the page (headless Chromium) and checks the samples bit for bit. Also checks that a file: page
// (Origin null) may open ws://127.0.0.1:39741 here, and that it never asks for /bridge-status.
// Needs DISPLAY, WINEPREFIX and a private network namespace (scripts/test-release.sh sets them
// up), ZUZI_HOST_EXE, ZUZI_BUNDLE (Windows path), ZUZI_PAGE_FILE and ZUZI_SHOTS.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { editor_driver } from '../../tools/editor_driver/editor_driver.js';
import { chromium_options, tool } from '../../scripts/tools_env.js';
import { check_sequence, wait_for, GIVE_UP_MS, or_timeout } from '../support/sequence.js';

const RATE = 48000, BLOCK = 480;
const { ZUZI_HOST_EXE: host_exe, ZUZI_BUNDLE: bundle, ZUZI_SHOTS: shots, ZUZI_PAGE_FILE: page_file } = process.env;
test('the self-contained page from file:// through the Windows plug-in under Wine', async (t) => {
  assert.ok(host_exe && bundle && shots && page_file, 'ZUZI_HOST_EXE, ZUZI_BUNDLE, ZUZI_PAGE_FILE and ZUZI_SHOTS');
  fs.mkdirSync(shots, { recursive: true });
  const drive = editor_driver(shots);
  const need = (value, what) => { if (!value) throw new Error(`stopped: ${what}`); return value; };
  const host = spawn(tool('ZUZI_WINE'), [host_exe, '--play', bundle, '--rate', String(RATE), '--block', String(BLOCK),
    '--signal', 'sequence', '--editor'], { stdio: ['pipe', 'pipe', 'ignore'] });
  let host_out = '';
  host.stdout.on('data', (d) => { host_out += d; });
  const host_ended = new Promise((r) => host.on('close', (status) => r(status)));
  let browser = null;
  try {
    need((await drive('wait-editor', '30')) !== null, 'no editor window within 30 s');
    need(await wait_for(() => drive('text', 'file-editor-ready.png').then((text) => text && text.includes('Готов')), GIVE_UP_MS),
      'the editor never read ready');
    const code = need(await drive('new-code', 'file-editor-code'), 'no code read off the editor');

    browser = await chromium.launch(chromium_options());
    const page = await browser.newPage();
    const errors = [], requests = [], sockets = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('request', (r) => requests.push(r.url()));
    page.on('websocket', (ws) => sockets.push(ws.url()));
    await page.goto(pathToFileURL(page_file).href + '?capture=1');
    await t.test('the page comes from file: with origin null', async () => {
      assert.equal(await page.evaluate(() => `${location.protocol} ${self.origin}`), 'file: null');
    });
    await page.fill('#code', code);
    await page.click('#connect');
    await t.test('the page shows "On air"', async () => {
      const on_air = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'on_air'), GIVE_UP_MS);
      assert.ok(on_air, JSON.stringify(await page.evaluate(() => window.zuzi.status())));
    });
    await t.test('a file: page may open ws://127.0.0.1:39741 here', () => {
      assert.deepEqual(sockets, [`ws://127.0.0.1:39741/${code.replace(' ', '')}`]);
    });
    // From disk the page loads the inlined worklet from a data: URL (a Blob URL of an opaque origin is refused).
    await t.test('the Web Audio output, through the inlined worklet, is not silent', async () => {
      const peak = await wait_for(() => page.evaluate(() => window.zuzi.output_peak()).then((p) => (p > 0.01 ? p : 0)), GIVE_UP_MS);
      assert.ok(peak > 0.01, `peak ${peak}`);
    });
    // Two seconds of the stream before it is stopped, for the bit-exact check below.
    await wait_for(() => page.evaluate((n) => window.zuzi.figures().frames >= n, 2 * RATE), GIVE_UP_MS);
    await page.screenshot({ path: `${shots}/file-page-on-air.png` });
    assert.equal(await drive('click-word', 'Остановить', 'file-editor-stop.png'), 'clicked');
    await t.test('the page says the plug-in closed the stream', async () => {
      const closed = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'closed'), GIVE_UP_MS);
      assert.ok(closed, JSON.stringify(await page.evaluate(() => window.zuzi.status())));
    });
    const b64 = await page.evaluate(() => window.zuzi.captured_base64());
    const bytes = Buffer.from(b64, 'base64');
    const seq = check_sequence(new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4));
    await t.test('the page received exactly the played samples, bit for bit and in order', () => {
      assert.ok(seq.ok && seq.frames > RATE, seq.detail);
    });
    await t.test('nothing but the page itself was loaded, no /bridge-status, no script error', () => {
      assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && !u.startsWith('blob:') && !u.startsWith('data:')), []);
      assert.ok(!requests.some((u) => u.includes('bridge-status')));
      assert.deepEqual(errors, []);
    });
  } finally {
    if (browser) await browser.close();
    host.stdin.end();
    await drive('close-host');
    const status = await or_timeout(host_ended, GIVE_UP_MS);
    if (status === 'timeout') host.kill();
    await t.test('the host saw every output equal its input', () => {
      assert.match(host_out.trim().split('\n').pop(), /bit for bit/);
    });
  }
});
