// The sharing bench's measuring side (run by share_bench.sh inside the browsers' namespace).
// Latency: the fake plug-in sends a 20 ms tone burst every 500 ms into silence; the time from
// sending a burst to the listener's player handing its first samples to the meters, per burst.
// CPU: the media server's user + system time over 10 s, with N listener pages on air.
// With ZUZI_SHARE_EDGE=1 the listeners go to an edge server, which gets the share over a forward
// from the origin (the latency is then the cascade's, the CPU the edge's).
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { FakePlugin } from '../../tests/support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { chromium_options } from '../../scripts/tools_env.js';
import { SERVER_IP, EDGE, EDGE_URL, start_server, stop_server, until, listener_state, open_receiver, start_sharing, sharing_key }
  from '../../tests/share/harness.js';

const RATE = 48000, BLOCK = 480, PERIOD = 24000, BURST = 960, CODE = '13572468';
const LATENCY = process.env.ZUZI_SHARE_LATENCY || 'normal'; // the receiver's latency choice
const counts = process.argv.slice(2).join(' ').split(/\s+/).filter(Boolean).map(Number);
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

function cpu_seconds(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / 100; // utime, stime in clock ticks (100 Hz)
}
function janus_pid(script_pid) {
  const kids = fs.readFileSync(`/proc/${script_pid}/task/${script_pid}/children`, 'utf8').trim().split(/\s+/);
  return Number(kids.find((k) => fs.readFileSync(`/proc/${k}/comm`, 'utf8').trim() === 'janus'));
}

const server = await start_server();
const edge = EDGE.ns ? await start_server(EDGE) : null;
const plugin = await new FakePlugin().listen();
const served = await start_page_server(0);
const browser = await chromium.launch(chromium_options(['--autoplay-policy=no-user-gesture-required',
  `--unsafely-treat-insecure-origin-as-secure=http://${SERVER_IP}:8189,http://${EDGE.ip}:8189`]));
const errors = [];
let playing = true;
const sent = [];                   // wall-clock ms each burst left
try {
  plugin.set_code(CODE);
  const next = plugin.next_session();
  const receiver = await open_receiver(browser, served.url, CODE, errors, LATENCY);
  const source = await next;
  (async () => {
    const start = performance.now();
    for (let at = 0; playing && source.ws.readyState === source.ws.OPEN; at += BLOCK) {
      const wait = start + (at + BLOCK) / RATE * 1000 - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const s = new Float32Array(BLOCK * 2);
      for (let k = 0; k < BLOCK; k++) {
        const n = (at + k) % PERIOD;
        if (n < BURST) s[2 * k] = s[2 * k + 1] = 0.5 * Math.sin(2 * Math.PI * 1000 * n / RATE);
      }
      if ((at % PERIOD) === 0) sent.push(Date.now());
      source.send_packet(RATE, s);
    }
  })();
  const link = await start_sharing(receiver, '256', edge && { url: EDGE_URL, key: sharing_key(EDGE.state) });
  const listener = await browser.newPage();
  await listener.goto(link.replace('#', '?capture=1#'));
  await listener_state(listener, 'on_air');
  await listener.waitForTimeout(21000);
  const marks = await listener.evaluate(() => window.zuzi_listener.capture_marks());
  const b64 = await listener.evaluate(() => window.zuzi_listener.captured_base64(0));
  const bytes = Buffer.from(b64, 'base64');
  const x = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
  // Onsets: the first loud sample after at least 100 ms of quiet, dated by its block's arrival.
  const onsets = [];
  let frame = 0, quiet = Infinity;
  for (const [at_ms, frames] of marks) {
    for (let k = 0; k < frames; k++, frame++) {
      const v = Math.abs(x[2 * frame]);
      if (v > 0.05) {
        if (quiet > rate * 0.1) onsets.push(at_ms - (frames - k) / rate * 1000);
        quiet = 0;
      } else quiet++;
    }
  }
  const lat = onsets.map((t) => { const s = sent.filter((v) => v <= t).pop(); return s === undefined ? NaN : t - s; })
    .filter((v) => Number.isFinite(v) && v < 2000);
  console.log(`latency plug-in -> listener's player (receiver on "${LATENCY}"): median ${pct(lat, 0.5).toFixed(0)} ms, p99 ${pct(lat, 0.99).toFixed(0)} ms over ${lat.length} bursts`);
  await listener.close();

  const pid = janus_pid((edge || server).pid);
  const pages = [];
  for (const n of counts) {
    while (pages.length < n) { const p = await browser.newPage(); await p.goto(link); pages.push(p); }
    // A machine too busy for n pages still gets its figure, with how many of them were on air.
    const on_air = async () => (await Promise.all(pages.map((p) => p.evaluate(() => window.zuzi_listener && window.zuzi_listener.status().state)
      .catch(() => '')))).filter((st) => st === 'on_air').length;
    await until(`${n} listeners on air`, async () => (await on_air()) === n, 120000).catch(() => {});
    const c0 = cpu_seconds(pid), t0 = performance.now();
    await new Promise((r) => setTimeout(r, 10000));
    const used = (cpu_seconds(pid) - c0) / ((performance.now() - t0) / 1000);
    const shown = await receiver.evaluate(() => window.zuzi_share.state().listeners);
    console.log(`${n} listener(s), ${await on_air()} on air: media server ${(100 * used).toFixed(1)} % of a core (${(100 * used / n).toFixed(2)} % per listener); the panel counts ${shown}`);
  }
  if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
} finally {
  playing = false;
  await browser.close();
  served.server.close();
  await plugin.close();
  await stop_server(server);
  if (edge) await stop_server(edge);
}
