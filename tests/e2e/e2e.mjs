#!/usr/bin/env node
// End to end through the real Windows plug-in: the test host plays the reproducible sequence
// through the bundle under Wine with its editor open; this script clicks "Получить код", reads
// the code off the editor's pixels, pairs the receiver page in headless Chromium with it, checks
// the samples bit for bit, the sound and the statuses, then pairs the recorder the same way.
// Needs DISPLAY (Xvfb), WINEPREFIX and a private network namespace; scripts/e2e.sh sets them up.
// usage: e2e.mjs HOST_EXE BUNDLE_WINDOWS_PATH SHOT_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { start_page_server } from '../../web/serve.js';
import { read_wav } from '../../tools/recorder/wav_file.js';
import { EditorScreen, sleep, wait_for } from '../support/editor_screen.js';

const WINE = '/usr/lib/wine/wine64';
const RATE = 48000, BLOCK = 480;
const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [host_exe, bundle, shots] = process.argv.slice(2);
if (!shots) { console.error('usage: e2e.mjs HOST_EXE BUNDLE_WINDOWS_PATH SHOT_DIR'); process.exit(2); }
fs.mkdirSync(shots, { recursive: true });
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-e2e-'));
const results = [];
function check(name, ok, detail = '') {
  results.push(!!ok);
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail ? `  [${detail}]` : ''}`);
  return ok;
}
async function get_code(screen, name) {
  const code = await screen.new_code(name);
  check(`"Получить код" clicked and an eight-digit code read off the editor (${name})`, code, code || 'none');
  return code;
}

// --- the reproducible sequence the host plays ----------------------------------------------
function sequence_frame(i) {
  const v = Math.fround((i & 0x7fffff) * 2 ** -23);
  return [Math.fround(v - 0.5), Math.fround(0.25 - Math.fround(v * 0.5))];
}
// Checks that `samples` is an unbroken run of the sequence; returns {ok, first, frames, detail}.
function check_sequence(samples) {
  const frames = samples.length / 2;
  if (frames === 0) return { ok: false, detail: 'no frames' };
  const first = Math.round((samples[0] + 0.5) * 2 ** 23);
  const want = new Float32Array(2);
  const want_bits = new Uint32Array(want.buffer);
  const got_bits = new Uint32Array(samples.buffer, samples.byteOffset, samples.length);
  for (let k = 0; k < frames; k++) {
    [want[0], want[1]] = sequence_frame(first + k);
    if (got_bits[2 * k] !== want_bits[0] || got_bits[2 * k + 1] !== want_bits[1]) {
      return { ok: false, first, frames, detail: `frame ${k} (sequence ${first + k}) is ${samples[2 * k]}, ${samples[2 * k + 1]}` };
    }
  }
  return { ok: true, first, frames, detail: `${frames} frames from sequence frame ${first}` };
}

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

// --- the run --------------------------------------------------------------------------------
const host = spawn(WINE, [host_exe, '--play', bundle, '--rate', String(RATE), '--block', String(BLOCK), '--signal', 'sequence', '--editor'],
  { stdio: ['pipe', 'pipe', 'ignore'] });
let host_out = '';
host.stdout.on('data', (d) => { host_out += d; });
const host_ended = new Promise((r) => host.on('close', (status) => r(status)));

let browser = null, served = null;
try {
  const screen = new EditorScreen(shots);
  if (!check('the test host shows the editor', await wait_for(() => screen.find(), 30000))) throw new Error('no editor window');
  const start_us = Number((await wait_for(() => /audio starts at (\d+) us/.exec(host_out), 5000) || [])[1]);
  await sleep(500);
  check('the editor first reads ready', screen.text('editor-ready.png').includes('Готов'));

  const code = await get_code(screen, 'editor-code');
  if (!code) throw new Error('no code');

  served = await start_page_server(0);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run'] });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(served.url + '?capture=1');
  await page.fill('#code', code);
  await page.click('#connect');
  const on_air = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'on_air'), 5000);
  check('the page shows "On air"', on_air, JSON.stringify(await page.evaluate(() => window.zuzi.status())));
  await sleep(300);
  check('the editor shows "В эфире"', screen.text('editor-on-air.png').includes('эфире'));
  await sleep(2500);
  const peak = await wait_for(() => page.evaluate(() => window.zuzi.output_peak()).then((p) => (p > 0.01 ? p : 0)), 2000);
  check('the Web Audio output is not silent', peak > 0.01, `peak ${peak}`);
  await page.screenshot({ path: path.join(shots, 'page-on-air.png') });

  check('"Остановить" clicked on the editor', await screen.click_word('Остановить', 'editor-stop-before.png'));
  const closed = await wait_for(() => page.evaluate(() => window.zuzi.status().state === 'closed'), 3000);
  check('the page says the plug-in closed the stream', closed,
    JSON.stringify(await page.evaluate(() => [window.zuzi.status(), window.zuzi.close_event()])));
  await page.screenshot({ path: path.join(shots, 'page-closed.png') });

  const b64 = await page.evaluate(() => window.zuzi.captured_base64());
  const bytes = Buffer.from(b64, 'base64');
  const got = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const seq = check_sequence(got);
  check('the page received exactly the played samples, bit for bit and in order', seq.ok && seq.frames > RATE, seq.detail);
  check('no script error on the page', errors.length === 0, errors.join(' | '));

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
    console.log(`LATENCY process -> page over ${lat.length} packets: median ${percentile(lat, 0.5).toFixed(2)} ms, ` +
      `p99 ${percentile(lat, 0.99).toFixed(2)} ms, min ${lat[0].toFixed(2)} ms, max ${lat[lat.length - 1].toFixed(2)} ms`);
  }
  await page.close();

  // The recorder, paired the same way.
  const code2 = await get_code(screen, 'editor-code-2');
  if (code2) {
    const wav = path.join(tmp, 'e2e.wav');
    const rec = spawn(process.execPath, [path.join(ROOT, 'tools/recorder/record.js'), code2.replace(' ', ''), wav, '--seconds', '2', '--json'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    rec.stdout.on('data', (d) => { out += d; });
    const status = await new Promise((r) => rec.on('close', r));
    const summary = out ? JSON.parse(out) : {};
    check('the recorder ran two seconds', status === 0, `${summary.outcome}; ${summary.frames} frames, ${summary.packets} packets, ${summary.keepalives} keep-alives`);
    const w = read_wav(wav);
    const rs = check_sequence(w.samples);
    check('the recorder\'s WAV holds the played samples, bit for bit, at 48000 Hz', rs.ok && w.rate === RATE && rs.frames > RATE, rs.detail);
  }
} catch (e) {
  check('the run completed', false, e.message);
} finally {
  if (browser) await browser.close();
  if (served) served.server.close();
  host.stdin.end();
  new EditorScreen(tmp).close_host();
  const status = await Promise.race([host_ended, sleep(5000).then(() => 'timeout')]);
  if (status === 'timeout') host.kill();
  const tail = host_out.trim().split('\n').pop();
  if (status !== 'timeout') check('the host saw every output equal its input', /bit for bit/.test(tail), tail);
}
const passed = results.filter(Boolean).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
