// The cascade bench's measuring side (run by cascade_bench.sh inside the browsers' namespace).
// A page publishes two tones at 256 kb/s into a room on the origin, as the Share panel does, and
// forwards them into rooms of the edge one by one, as the panel's edge option does once; per
// count of forwards, over 10 s: the origin's and the edge's media server CPU, what the edge receives.
import { chromium } from 'playwright-core';
import { start_page_server } from '../../web/serve.js';
import { chromium_options } from '../../scripts/tools_env.js';
import { SERVER_NS, SERVER_URL, EDGE, EDGE_URL, start_server, stop_server, sharing_key, janus_cpu_seconds, rx_bytes }
  from '../../tests/share/harness.js';

const counts = process.argv.slice(2).join(' ').split(/\s+/).filter(Boolean).map(Number);

const origin = await start_server();
const edge = await start_server(EDGE);
const served = await start_page_server(0);
const browser = await chromium.launch(chromium_options(['--autoplay-policy=no-user-gesture-required']));
try {
  const page = await browser.newPage();
  // The receiver page, for the origin its modules come from; it finds no plug-in and waits.
  await page.goto(served.url);
  await page.evaluate(async ({ origin_url, origin_key, edge_url, edge_key }) => {
    const { JanusSession, opus_stereo, random_id, random_token } = await import('./share-janus.js');
    const ctx = new AudioContext();
    const dest = ctx.createMediaStreamDestination();
    dest.channelCount = 2;
    const merge = ctx.createChannelMerger(2);
    [440, 1000].forEach((hz, side) => {
      const o = ctx.createOscillator();
      o.frequency.value = hz;
      o.connect(merge, 0, side);
      o.start();
    });
    merge.connect(dest);
    const a = await JanusSession.open(origin_url);
    const ah = await a.attach('janus.plugin.videoroom');
    const room = random_id(), secret = random_token(24), feed = random_id();
    await ah.message({ request: 'create', room, admin_key: origin_key, secret, is_private: true, publishers: 1, audiocodec: 'opus', opus_fec: true });
    await ah.message({ request: 'join', ptype: 'publisher', room, id: feed });
    const pc = new RTCPeerConnection();
    ah.bind(pc);
    const sender = pc.addTransceiver(dest.stream.getAudioTracks()[0], { direction: 'sendonly', streams: [dest.stream] }).sender;
    const offer = await pc.createOffer();
    offer.sdp = opus_stereo(offer.sdp);
    await pc.setLocalDescription(offer);
    const r = await ah.message({ request: 'publish', audio_codec: 'opus' }, { type: 'offer', sdp: offer.sdp });
    await ah.set_remote(r.jsep);
    const p = sender.getParameters();
    p.encodings[0].maxBitrate = 256000;
    await sender.setParameters(p);
    await new Promise((resolve) => { pc.onconnectionstatechange = () => { if (pc.connectionState === 'connected') resolve(); }; });
    const e = await JanusSession.open(edge_url);
    const eh = await e.attach('janus.plugin.videoroom');
    const eroom = random_id(), esecret = random_token(24);
    await eh.message({ request: 'create', room: eroom, admin_key: edge_key, secret: esecret, is_private: true, publishers: 100, audiocodec: 'opus' });
    const mid = pc.getTransceivers()[0].mid;
    let n = 0;
    window.bench_forwards = async (want) => {
      for (; n < want; n++) {
        const added = await eh.message({ request: 'add_remote_publisher', room: eroom, secret: esecret,
          streams: [{ type: 'audio', mindex: 0, mid, codec: 'opus', stereo: true, fec: true }] });
        await ah.message({ request: 'publish_remotely', room, publisher_id: feed, remote_id: `edge-${n}`, secret, admin_key: origin_key,
          host: new URL(edge_url).hostname, port: added.data.port, rtcp_port: added.data.rtcp_port });
      }
    };
  }, { origin_url: SERVER_URL, origin_key: sharing_key(), edge_url: EDGE_URL, edge_key: sharing_key(EDGE.state) });

  for (const n of counts) {
    await page.evaluate((want) => window.bench_forwards(want), n);
    await new Promise((r) => setTimeout(r, 3000));
    const a0 = janus_cpu_seconds(SERVER_NS), e0 = janus_cpu_seconds(EDGE.ns), b0 = rx_bytes(EDGE.ns), t0 = performance.now();
    await new Promise((r) => setTimeout(r, 10000));
    const s = (performance.now() - t0) / 1000;
    const a = 100 * (janus_cpu_seconds(SERVER_NS) - a0) / s, e = 100 * (janus_cpu_seconds(EDGE.ns) - e0) / s;
    const kbps = (rx_bytes(EDGE.ns) - b0) * 8 / 1000 / s;
    console.log(`${n} forward(s): origin ${a.toFixed(1)} % of a core, edge ${e.toFixed(1)} %, the edge receives ${kbps.toFixed(0)} kb/s`
      + (n ? ` (${(kbps / n).toFixed(0)} kb/s per forward)` : ''));
  }
} finally {
  await browser.close();
  served.server.close();
  await Promise.all([stop_server(origin), stop_server(edge)]);
}
