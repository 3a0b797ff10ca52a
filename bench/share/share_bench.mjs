// The sharing bench's measuring side (run by share_bench.sh inside the browsers' namespace).
// Latency: the fake plug-in sends a 20 ms tone burst every 500 ms into silence. Each burst is
// dated three times: when it was sent; when the receiver page's player hands it to what is
// shared; when the listener's player hands it to the listener's meters. The two pages' hand-overs
// are dated alike (a block of audio, by when the page's main thread got it, less where in the
// block the burst starts), so "receiver -> listener" is the sharing path alone: WebRTC's
// encoding, the media server, the listener's jitter buffer and decoding.
// CPU: the media server's user + system time over 10 s, with N listener pages on air, at most
// LISTENERS_PER_BROWSER in one browser.
// With ZUZI_SHARE_EDGE=1 the listeners go to an edge server, which gets the share over a forward
// from the origin (the latency is then the cascade's, the CPU the edge's).
// ZUZI_SHARE_PTIME=MS asks the sharer's Opus for packets of MS ms (an a=ptime in the server's
// answer); ZUZI_SHARE_JITTER_TARGET=MS sets the listeners' jitterBufferTarget. Both for trying.
import fs from 'node:fs';
import { FakePlugin } from '../../tests/support/fake_plugin.js';
import { start_page_server } from '../../web/serve.js';
import { SERVER_IP, EDGE, EDGE_URL, start_server, stop_server, until, listener_state, open_receiver, start_sharing, sharing_key,
  launch_browser } from '../../tests/share/harness.js';

const RATE = 48000, BLOCK = 480, PERIOD = 24000, BURST = 960, CODE = '13572468';
const LISTENERS_PER_BROWSER = 10;
const LATENCY = process.env.ZUZI_SHARE_LATENCY || 'normal'; // the receiver's latency choice
const PTIME = Number(process.env.ZUZI_SHARE_PTIME || 0);
const JITTER_TARGET = process.env.ZUZI_SHARE_JITTER_TARGET === undefined ? null : Number(process.env.ZUZI_SHARE_JITTER_TARGET);
const counts = process.argv.slice(2).join(' ').split(/\s+/).filter(Boolean).map(Number);
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const figure = (xs) => `median ${pct(xs, 0.5).toFixed(1)} ms, p99 ${pct(xs, 0.99).toFixed(1)} ms`;

function cpu_seconds(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / 100; // utime, stime in clock ticks (100 Hz)
}
function janus_pid(script_pid) {
  const kids = fs.readFileSync(`/proc/${script_pid}/task/${script_pid}/children`, 'utf8').trim().split(/\s+/);
  return Number(kids.find((k) => fs.readFileSync(`/proc/${k}/comm`, 'utf8').trim() === 'janus'));
}

// Onsets, the first loud sample after at least 100 ms of quiet, in wall-clock ms, from blocks
// dated by when they reached the page's main thread.
function onsets_of(blocks, rate) {
  const out = [];
  let quiet = Infinity;
  for (const [at_ms, x] of blocks) {
    for (let k = 0; k < x.length; k++) {
      if (Math.abs(x[k]) > 0.05) {
        if (quiet > rate * 0.1) out.push(at_ms - (x.length - k) / rate * 1000);
        quiet = 0;
      } else quiet++;
    }
  }
  return out;
}
// For each of `later` (ms), its time since the last of `earlier` before it.
const since = (earlier, later) => later.map((t) => { const e = earlier.filter((v) => v <= t).pop(); return e === undefined ? NaN : t - e; })
  .filter((v) => Number.isFinite(v) && v < 2000);

// What the receiver page shares, dated as the listener dates what it hears. A script processor:
// the page's policy loads no worklet module from elsewhere.
async function date_shared_blocks(receiver) {
  await receiver.evaluate(() => {
    const { ctx, node } = window.zuzi_share.tapped();
    const p = ctx.createScriptProcessor(256, 2, 1);
    const silent = ctx.createGain();
    silent.gain.value = 0;
    window.bench_blocks = [];
    p.onaudioprocess = (e) => window.bench_blocks.push([performance.timeOrigin + performance.now(), e.inputBuffer.getChannelData(0).slice()]);
    window.bench_rate = ctx.sampleRate;
    window.bench_dating = p; // held, so that it is not collected
    node.connect(p);
    p.connect(silent);
    silent.connect(ctx.destination);
  });
}

const server = await start_server();
const edge = EDGE.ns ? await start_server(EDGE) : null;
const plugin = await new FakePlugin().listen();
const served = await start_page_server(0);
const browser = await launch_browser(edge ? EDGE.ip : SERVER_IP);
const more_browsers = [];
const errors = [];
let playing = true;
const sent = [];                   // wall-clock ms each burst left
try {
  plugin.set_code(CODE);
  const next = plugin.next_session();
  const receiver = await open_receiver(browser, served.url, CODE, errors, LATENCY, PTIME ? (page) => page.addInitScript((ms) => {
    const set = RTCPeerConnection.prototype.setRemoteDescription;
    RTCPeerConnection.prototype.setRemoteDescription = function (d) {
      if (d && d.type === 'answer') d = { type: 'answer', sdp: d.sdp.replace(/(a=rtpmap:\d+ opus\/48000\/2\r?\n)/i, `$1a=ptime:${ms}\r\n`) };
      return set.call(this, d);
    };
  }, PTIME) : null);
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
  await date_shared_blocks(receiver);
  const listener = await browser.newPage();
  if (JITTER_TARGET !== null) await listener.addInitScript((ms) => {
    const set = RTCPeerConnection.prototype.setRemoteDescription;
    RTCPeerConnection.prototype.setRemoteDescription = async function (d) {
      await set.call(this, d);
      for (const r of this.getReceivers()) r.jitterBufferTarget = ms;
    };
  }, JITTER_TARGET);
  await listener.goto(link.replace('#', '?capture=1#'));
  await listener_state(listener, 'on_air');
  await receiver.evaluate(() => { window.bench_blocks = []; });
  await listener.waitForTimeout(21000);
  const marks = await listener.evaluate(() => window.zuzi_listener.capture_marks());
  const b64 = await listener.evaluate(() => window.zuzi_listener.captured_base64(0));
  const bytes = Buffer.from(b64, 'base64');
  const x = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
  const blocks = [];
  for (let i = 0, frame = 0; i < marks.length; frame += marks[i][1], i++) {
    const left = new Float32Array(marks[i][1]);
    for (let k = 0; k < left.length; k++) left[k] = x[2 * (frame + k)];
    blocks.push([marks[i][0], left]);
  }
  const heard = onsets_of(blocks, rate);
  const shared = await receiver.evaluate(() => window.bench_blocks.map(([at, b]) => [at, Array.from(b)]))
    .then(async (b) => onsets_of(b, await receiver.evaluate(() => window.bench_rate)));
  const to_listener = since(sent, heard), to_receiver = since(sent, shared), sharing = since(shared, heard);
  const packets = PTIME ? `${PTIME} ms packets` : 'packets as the browser makes them';
  console.log(`latency (receiver on "${LATENCY}", ${packets}, listener's jitter buffer target ${JITTER_TARGET ?? 'default'}), over ${sharing.length} bursts:`);
  console.log(`  receiver page -> listener's player: ${figure(sharing)}`);
  console.log(`  plug-in -> receiver page's player:  ${figure(to_receiver)}`);
  console.log(`  plug-in -> listener's player:       ${figure(to_listener)}`);
  await listener.close();

  const pid = janus_pid((edge || server).pid);
  const pages = [];
  for (const n of counts) {
    while (pages.length < n) {
      if (pages.length % LISTENERS_PER_BROWSER === 0) more_browsers.push(await launch_browser(edge ? EDGE.ip : SERVER_IP));
      const p = await more_browsers.at(-1).newPage();
      await p.goto(link);
      pages.push(p);
    }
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
  for (const b of more_browsers) await b.close();
  await browser.close();
  served.server.close();
  await plugin.close();
  await stop_server(server);
  if (edge) await stop_server(edge);
}
