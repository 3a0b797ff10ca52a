// The real peer: headless Chromium opens ws://127.0.0.1:39741/<code> from a page served on
// 127.0.0.1, receives AudioPackets from the bridge harness (native, or under Wine through
// ZUZI_RUNNER), and the bytes it got are checked here. Binds the product's port 39741.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import test from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromium_options } from '../../scripts/tools_env.js';
import { wait_for, GIVE_UP_MS } from '../support/sequence.js';

const PORT = 39741;

function startHarness() {
  const cmd = [process.env.ZUZI_HARNESS];
  if (process.env.ZUZI_RUNNER) cmd.unshift(process.env.ZUZI_RUNNER);
  const proc = spawn(cmd[0], cmd.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout });
  const waiting = [];
  const ready = [];
  lines.on('line', (line) => {
    const text = line.trim();
    if (waiting.length) waiting.shift()(text); else ready.push(text);
  });
  const next = () => new Promise((resolve) => (ready.length ? resolve(ready.shift()) : waiting.push(resolve)));
  const cmdLine = async (line) => {
    proc.stdin.write(line + '\n');
    return next();
  };
  return { proc, next, cmd: cmdLine };
}

const PAGE = `<!doctype html><meta charset="utf-8"><title>receiver</title><script>
window.received = [];
window.closeInfo = null;
window.openStream = (code) => new Promise((resolve, reject) => {
  const ws = new WebSocket('ws://127.0.0.1:${PORT}/' + code);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => resolve(true);
  ws.onerror = () => reject(new Error('websocket error'));
  ws.onmessage = (e) => window.received.push(Array.from(new Uint8Array(e.data)));
  ws.onclose = (e) => { window.closeInfo = { code: e.code, clean: e.wasClean }; };
  window.ws = ws;
});
</script>`;

function expectedPacketBytes(rate, first, count) {
  const view = new DataView(new ArrayBuffer(4 + 8 * count));
  view.setUint32(0, rate, true);
  for (let k = 0; k < count; k++) {
    view.setFloat32(4 + 8 * k, first + k, true);
    view.setFloat32(8 + 8 * k, -(first + k) - 0.5, true);
  }
  return Array.from(new Uint8Array(view.buffer));
}

test('Chromium against the bridge harness', async (t) => {
  assert.ok(process.env.ZUZI_HARNESS, 'ZUZI_HARNESS names the bridge harness (ctest sets it)');
  const harness = startHarness();
  assert.equal(await harness.next(), 'ready');
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await chromium.launch(chromium_options());
  t.after(async () => {
    await browser.close();
    server.close();
    await harness.cmd('shutdown');
    harness.proc.stdin.end();
  });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const code = 20000000 + Math.floor(Math.random() * 70000000);

  await t.test('the page opens the stream with the code set', async () => {
    assert.equal(await harness.cmd('rate 44100'), 'ok');
    assert.equal(await harness.cmd(`code ${code}`), 'ok');
    // The bridge binds within a cycle of its own: until then the page's attempts fail.
    const opened = await wait_for(() => page.evaluate((c) => window.openStream(c).catch(() => false), code), GIVE_UP_MS);
    assert.ok(opened, 'the page could not open the stream');
    assert.equal(await harness.cmd(`wait connected 1 ${GIVE_UP_MS}`), 'ok');
  });

  await t.test('3000 frames queued at once arrive as 2048 + 952, bytes exactly as encoded', async () => {
    assert.equal(await harness.cmd('push 3000'), 'pushed 3000');
    await page.waitForFunction(() => window.received.filter((p) => p.length > 4).length >= 2, null, { timeout: GIVE_UP_MS });
    const packets = (await page.evaluate(() => window.received)).filter((p) => p.length > 4);
    assert.deepEqual(packets[0], expectedPacketBytes(44100, 0, 2048));
    assert.deepEqual(packets[1], expectedPacketBytes(44100, 2048, 952));
  });

  await t.test('with nothing pushed, keep-alives follow: 4 bytes, the rate only', async () => {
    await page.waitForFunction(() => window.received.length >= 3 && window.received.at(-1).length === 4, null,
                               { timeout: GIVE_UP_MS });
    assert.deepEqual((await page.evaluate(() => window.received)).at(-1), [0x44, 0xac, 0, 0]);
  });

  await t.test('the page leaves: the bridge answers its close and releases the code', async () => {
    await page.evaluate(() => window.ws.close(1000, 'done'));
    assert.equal(await harness.cmd(`wait code 0 ${GIVE_UP_MS}`), 'ok');
    await page.waitForFunction(() => window.closeInfo !== null, null, { timeout: GIVE_UP_MS });
    const closed = await page.evaluate(() => window.closeInfo);
    assert.equal(closed.code, 1000);
    assert.equal(closed.clean, true);
  });

  await t.test('a used code admits nobody: the browser sees the connection fail', async () => {
    assert.equal(await harness.cmd(`code ${code + 1}`), 'ok');
    const reused = await page.evaluate((c) => window.openStream(c).then(() => true, () => false), code);
    assert.equal(reused, false);
  });
});
