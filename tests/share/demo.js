// `scripts/demo.sh --share`, inside the browsers' namespace: the sharing server in its own, the
// real plug-in in the test host, the receiver page sharing, a listener page playing the link;
// records SECONDS from the listener into WAV and prints how it compares with what the plug-in sent.
// Usage: node tests/share/demo.js WAV [SECONDS]   (tests/share/with_plugin.sh sets up the plug-in)
import { WavFile } from '../../tools/recorder/wav_file.js';
import { start_server, stop_server } from './harness.js';
import { db } from './analysis.js';
import { Chain, plugin_from_env, listen_for, LEFT_HZ, RIGHT_HZ } from './plugin_chain.js';

const [wav_path, seconds_arg = '10'] = process.argv.slice(2);
const seconds = Number(seconds_arg);
const stage = (text) => console.log(`\n== ${text}`);
const signed = (v) => `${v >= 0 ? '+' : ''}${v.toFixed(2)}`;

const plugin = plugin_from_env();
let server = null;
const chain = new Chain(plugin);
let status = 0;
try {
  stage('Starting the sharing server (its own network namespace, 10.77.0.1)');
  server = await start_server();
  console.log('  media server on ws://10.77.0.1:8188/, listener page on http://10.77.0.1:8189/');
  stage(`Pairing ${plugin.target} with the receiver page, sharing, opening a listener page`);
  await chain.start();
  console.log(`  the editor showed the code ${chain.code}; the receiver page is on air and shares at 256 kb/s`);
  console.log(`  listener link: ${chain.link}`);
  stage(`Recording ${seconds} s from the listener page into ${wav_path}`);
  await listen_for(chain.listener, seconds + 1);
  const f = await chain.measure(seconds);
  const wav = new WavFile(wav_path, f.rate);
  wav.append(f.x);
  wav.close();
  const { sent, heard, loudness, share } = f;
  console.log(`  ${(f.frames / f.rate).toFixed(1)} s heard (${f.frames} frames at ${f.rate} Hz, 32-bit float stereo)`);
  console.log(`  the plug-in sent ${LEFT_HZ} Hz on the left at ${db(sent.l.amp).toFixed(2)} dBFS, ${RIGHT_HZ} Hz on the right at ${db(sent.r.amp).toFixed(2)} dBFS`);
  console.log(`  level heard against sent: left ${signed(db(heard.l.amp / sent.l.amp))} dB, right ${signed(db(heard.r.amp / sent.r.amp))} dB`);
  console.log(`  SNR of a fitted sine (median of 0.1 s windows): left ${heard.l.snr_db.toFixed(1)} dB, right ${heard.r.snr_db.toFixed(1)} dB`);
  console.log(`  each tone on the other side: ${db(heard.l_in_r / heard.r.amp).toFixed(1)} dB (left's), ${db(heard.r_in_l / heard.l.amp).toFixed(1)} dB (right's)`);
  console.log(`  integrated loudness: receiver ${loudness.receiver.toFixed(2)} LUFS, listener ${loudness.listener.toFixed(2)} LUFS`);
  console.log(`  sent ${share.kbps.toFixed(0)} kb/s; the listener received ${f.stats.packets} packets and lost ${f.stats.lost}`);
} catch (e) {
  console.error(`demo: ${e.message}`);
  if (server && !chain.link) console.error(server.output.trim().split('\n').slice(-5).map((l) => `  | ${l}`).join('\n'));
  status = 1;
} finally {
  const ended = await chain.stop();
  if (ended.last) console.log(`  the test host: ${ended.last.replace(/^play: /, '')}`);
  if (chain.errors.length) console.error(`demo: script errors on the pages: ${chain.errors.join('; ')}`);
  if (server) await stop_server(server);
}
process.exit(status);
