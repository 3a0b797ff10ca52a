// The receiver page against the real bridge: the bridge harness (natively, or under Wine when
// ZUZI_RUNNER names scripts/wine-run.sh) stands in for the plug-in, and the page must name each
// thing the bridge does: port closed, 403, keep-alives, audio, a rate change, "Остановить" and
// the instance going away. Binds 127.0.0.1:39741: run in a private network namespace.
// env: ZUZI_HARNESS=path of bridge_harness[.exe], ZUZI_RUNNER=optional program to run it with
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { start_page_server } from '../../web/serve.js';
import { chromium_options } from '../../scripts/tools_env.js';

// How long a step waits for what it expects before it gives up (the harness under Wine on a busy
// machine included); nothing here bounds how fast the bridge is.
const GIVE_UP_MS = 30000;

function start_harness() {
  const cmd = [process.env.ZUZI_HARNESS];
  if (process.env.ZUZI_RUNNER) cmd.unshift(process.env.ZUZI_RUNNER);
  const proc = spawn(cmd[0], cmd.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout });
  const queued = [], waiting = [];
  lines.on('line', (l) => (waiting.length ? waiting.shift()(l.trim()) : queued.push(l.trim())));
  const next = () => new Promise((r) => (queued.length ? r(queued.shift()) : waiting.push(r)));
  return { proc, next, ask: (line) => { proc.stdin.write(line + '\n'); return next(); } };
}

async function wait_state(page, state, timeout = GIVE_UP_MS) {
  try {
    await page.waitForFunction((s) => window.zuzi.status().state === s, state, { timeout });
  } catch {
    throw new Error(`wanted ${state}, page shows ${JSON.stringify(await page.evaluate(() => window.zuzi.status()))}`);
  }
}

// The harness's frames carry a counter c: left = c, right = -c - 0.5. Checks an unbroken run.
function check_counter(b64) {
  const bytes = Buffer.from(b64, 'base64');
  const s = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  assert.ok(s.length > 0, 'frames arrived');
  const first = s[0];
  for (let k = 0; k < s.length / 2; k++) {
    if (s[2 * k] !== first + k || s[2 * k + 1] !== -(first + k) - 0.5) {
      assert.fail(`frame ${k}: ${s[2 * k]}, ${s[2 * k + 1]} after a run from ${first}`);
    }
  }
  return s.length / 2;
}

test('receiver page against the bridge harness', { skip: !process.env.ZUZI_HARNESS && 'ZUZI_HARNESS not set' }, async (t) => {
  const h = start_harness();
  assert.equal(await h.next(), 'ready');
  const served = await start_page_server(0);
  const browser = await chromium.launch(chromium_options());
  t.after(async () => {
    await browser.close();
    served.server.close();
    h.proc.stdin.end();
    await new Promise((r) => { h.proc.on('close', r); setTimeout(r, GIVE_UP_MS).unref(); });
  });
  const errors = [];
  async function open_and_pair(code) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(served.url + '?capture=1');
    await page.fill('#code', code);
    await page.click('#connect');
    return page;
  }
  await h.ask('rate 48000');

  await t.test('no code set: the port is closed and the page says no plug-in is waiting', async () => {
    const page = await open_and_pair('1234 5678');
    await wait_state(page, 'no_pairing');
    await page.close();
  });

  await t.test('a wrong code gets the 403 and the page says refused; the code stays set', async () => {
    await h.ask('code 23456789');
    assert.equal(await h.ask(`wait port_busy 0 ${GIVE_UP_MS}`), 'ok');
    const page = await open_and_pair('2345 6780');
    await wait_state(page, 'refused');
    assert.match(await h.ask('flags'), /code=23456789 connected=0/);
    await page.close();
  });

  await t.test('keep-alives, then audio bit for bit, then "Остановить": waiting, on air, closed', async () => {
    const page = await open_and_pair('2345 6789');
    await wait_state(page, 'waiting');
    assert.equal(await h.ask(`wait connected 1 ${GIVE_UP_MS}`), 'ok');
    await page.waitForFunction(() => window.zuzi.figures().keepalives >= 2, null, { timeout: GIVE_UP_MS });
    assert.match(await page.textContent('#rate'), /^48000 Hz/);
    await h.ask('audio on 480 10000');
    await wait_state(page, 'on_air');
    // A second of audio, however long the machine takes to carry it.
    await page.waitForFunction(() => window.zuzi.figures().frames >= 48000, null, { timeout: GIVE_UP_MS });
    assert.match(await h.ask('audio off'), /dropped=0/);
    // "Waiting" again: the audio stopped and everything sent has arrived.
    await wait_state(page, 'waiting');
    const frames = check_counter(await page.evaluate(() => window.zuzi.captured_base64()));
    assert.equal(frames, await page.evaluate(() => window.zuzi.figures().frames));
    await h.ask('code 0');
    await wait_state(page, 'closed');
    await page.close();
  });

  await t.test('a rate change mid-stream is named; the instance going away closes the stream', async () => {
    await h.ask('code 34567890');
    const page = await open_and_pair('34567890');
    await wait_state(page, 'waiting');
    await h.ask('audio on 480 10000');
    await wait_state(page, 'on_air');
    await h.ask('rate 44100');
    await page.waitForFunction(() => /changed from 48000 Hz to 44100 Hz/.test(document.getElementById('status-note').textContent),
      null, { timeout: GIVE_UP_MS });
    await page.waitForFunction(() => /^44100 Hz/.test(document.getElementById('rate').textContent), null, { timeout: GIVE_UP_MS });
    await wait_state(page, 'on_air');
    await h.ask('audio off');
    assert.equal(await h.ask('shutdown'), 'stopped');
    await wait_state(page, 'closed');
    await page.close();
  });

  assert.deepEqual(errors, [], 'no script errors');
});
