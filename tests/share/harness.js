// What the sharing tests and the sharing bench share: the sharing server in its namespace (made
// by tests/share/netns_pair.sh), waits with a give-up guard, and reading the listener page.
import fs from 'node:fs';
import net from 'node:net';
import { execFileSync, spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
import { chromium_options } from '../../scripts/tools_env.js';

export const SERVER_NS = process.env.ZUZI_SHARE_SERVER_NETNS;
export const STATE = process.env.ZUZI_SHARE_STATE;
export const SERVER_IP = '10.77.0.1';
export const SERVER_URL = `ws://${SERVER_IP}:8188/`;
// An edge server, where tests/share/netns_edge.sh made its namespace.
export const EDGE = { ns: process.env.ZUZI_SHARE_EDGE_NETNS, state: process.env.ZUZI_SHARE_EDGE_STATE, ip: '10.77.1.1' };
export const EDGE_URL = `ws://${EDGE.ip}:8188/`;

function reachable(host, port) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

export async function until(what, probe, timeout_ms = 20000) {
  const give_up = Date.now() + timeout_ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > give_up) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The sharing server in its namespace (by default the origin's); resolves once both of its ports answer.
export async function start_server({ ns = SERVER_NS, state = STATE, ip = SERVER_IP } = {}) {
  const child = spawn('ip', ['netns', 'exec', ns, 'scripts/share-server.sh', '--listen', ip],
    { env: { ...process.env, ZUZI_SHARE_STATE: state, ZUZI_JANUS_DEBUG: '2' }, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await until('the sharing server', async () => (await reachable(ip, 8188)) && (await reachable(ip, 8189)));
  return child;
}

export async function stop_server(child) {
  child.kill('SIGTERM');
  return child.ended;
}

// For reports: the CPU time in seconds that the media server in namespace `ns` has used, and the
// bytes that the namespace's interfaces have received.
const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString());
export function janus_cpu_seconds(ns) {
  const pid = execFileSync('ip', ['netns', 'pids', ns]).toString().split(/\s+/).filter(Boolean)
    .find((p) => fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'janus');
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / TICK;
}
export const rx_bytes = (ns) => JSON.parse(execFileSync('ip', ['-n', ns, '-s', '-j', 'link', 'show']).toString())
  .filter((l) => l.ifname !== 'lo').reduce((sum, l) => sum + l.stats64.rx.bytes, 0);

export const sharing_key = (state = STATE) => fs.readFileSync(`${state}/sharing-key`, 'utf8').trim();

export async function wait_for(page, what, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 100 });
  } catch (e) {
    const now = await page.evaluate(() => (window.zuzi_listener ? window.zuzi_listener.status() : window.zuzi_share.state()));
    throw new Error(`wanted ${what}, page shows ${JSON.stringify(now)}`);
  }
}
export const listener_state = (page, state, timeout) => wait_for(page, `listener state ${state}`,
  (s) => window.zuzi_listener && window.zuzi_listener.status().state === s, state, timeout);

// Headless Chromium for both pages: sound without a click, and the listener page, which comes
// over plain http here (from `listener_ip`), treated as behind a TLS proxy, so that it may use an
// audio worklet.
// The last pairing code a sharing server's output shows ("type 1234 5678 into its Share panel"),
// as eight digits; undefined before one.
export const pairing_code_in = (output) =>
  [...output.matchAll(/type (\d{4}) (\d{4}) into its Share panel/g)].map((m) => m[1] + m[2]).at(-1);

export const launch_browser = (listener_ip = SERVER_IP) => chromium.launch(chromium_options(['--autoplay-policy=no-user-gesture-required',
  `--unsafely-treat-insecure-origin-as-secure=http://${listener_ip}:8189`]));

// The receiver page (at `url`, whose query it keeps) paired by `code`, by default on its steadiest buffer: on a busy machine the
// fake plug-in's pace wavers, and the smaller settings follow it by playing faster or slower,
// which a fitted sine counts as noise.
// `before` (page) runs before the page loads, for benches' own scripts.
export async function open_receiver(browser, url, code, errors, latency = 'safe', before = null) {
  const receiver = await browser.newPage();
  receiver.on('pageerror', (e) => errors.push(`receiver: ${e}`));
  await receiver.addInitScript((choice) => localStorage.setItem('zuzi.latency', choice), latency);
  if (before) await before(receiver);
  const at = new URL(url);
  at.searchParams.set('code', code);
  await receiver.goto(at.href);
  return receiver;
}

// With `edge` ({url, key}), listeners are sent to that edge server.
export async function start_sharing(receiver, quality = '256', edge = null) {
  await receiver.fill('#share-server', SERVER_URL);
  await receiver.fill('#share-key', sharing_key());
  await receiver.selectOption('#share-quality', quality);
  if (edge) {
    await receiver.fill('#share-edge', edge.url);
    await receiver.fill('#share-edge-key', edge.key);
  }
  await receiver.click('#share-start');
  await wait_for(receiver, 'sharing on air', () => window.zuzi_share.state().state === 'on_air' && window.zuzi_share.state().link);
  return receiver.evaluate(() => window.zuzi_share.state().link);
}

// The frames a listener heard in the last `seconds`, interleaved.
export async function heard(page, seconds) {
  const b64 = await page.evaluate((from) => window.zuzi_listener.captured_base64(from), Date.now() - seconds * 1000);
  const bytes = Buffer.from(b64, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
}
