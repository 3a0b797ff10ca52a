// Sharing from the real plug-in: the test host plays a tone on each side through the bundle (the
// Windows one under Wine, or the Linux one), the receiver page pairs with it through its editor's
// code and shares into the sharing server, a listener page plays the link. What the listener
// hears is judged against what the plug-in sent. Run by scripts/test-share.sh through
// tests/share/with_plugin.sh, in the browsers' namespace.
import test from 'node:test';
import assert from 'node:assert/strict';
import { SERVER_NS, start_server, stop_server } from './harness.js';
import { db } from './analysis.js';
import { Chain, plugin_from_env, listen_for } from './plugin_chain.js';

const plugin = plugin_from_env();

test(`sharing from ${plugin.target}`, { skip: !(SERVER_NS && plugin.host_exe) && 'run by scripts/test-share.sh' }, async (t) => {
  const server = await start_server();
  const chain = new Chain(plugin);
  let ended = null;
  const end = async () => { if (!ended) ended = await chain.stop(); return ended; };
  t.after(async () => { await end(); await stop_server(server); });
  await chain.start();

  await t.test('the listener hears the plug-in\'s two tones apart, at the level sent, clean, as loud as the receiver', async () => {
    await listen_for(chain.listener, 6);
    const f = await chain.measure(4);
    const { sent, heard, loudness, share } = f;
    t.diagnostic(`receiver underruns ${f.player.underruns}, listener lost ${f.stats.lost} of ${f.stats.packets}, concealed ${f.stats.concealed} of ${f.stats.samples} samples`);
    t.diagnostic(`SNR per window (left/right): ${heard.snrs} dB`);
    // The plug-in hands on the host's tones unchanged: half scale, at 48 kHz.
    assert.ok(Math.abs(db(sent.l.amp / 0.5)) < 0.01 && Math.abs(db(sent.r.amp / 0.5)) < 0.01,
      `the plug-in sent ${sent.l.amp} / ${sent.r.amp}`);
    assert.ok(f.frames > f.rate * 3.5, `four seconds heard (${f.frames} frames)`);
    const level_l = db(heard.l.amp / sent.l.amp), level_r = db(heard.r.amp / sent.r.amp);
    const cross_l = db(heard.l_in_r / heard.r.amp), cross_r = db(heard.r_in_l / heard.l.amp);
    t.diagnostic(`level against the plug-in's: left ${level_l.toFixed(2)} dB, right ${level_r.toFixed(2)} dB; ` +
      `SNR left ${heard.l.snr_db.toFixed(1)} dB, right ${heard.r.snr_db.toFixed(1)} dB; ` +
      `left's tone on the right ${cross_l.toFixed(1)} dB, right's on the left ${cross_r.toFixed(1)} dB`);
    t.diagnostic(`integrated loudness: receiver ${loudness.receiver.toFixed(2)} LUFS, listener ${loudness.listener.toFixed(2)} LUFS; ` +
      `sent ${share.kbps.toFixed(0)} kb/s`);
    assert.ok(Math.abs(level_l) < 0.5 && Math.abs(level_r) < 0.5, `level ${level_l} / ${level_r} dB`);
    assert.ok(heard.l.snr_db >= 40 && heard.r.snr_db >= 40, `SNR ${heard.l.snr_db} / ${heard.r.snr_db} dB`);
    // Mono, or the sides swapped, would put each tone on the other side at 0 dB or above.
    assert.ok(cross_l < -30 && cross_r < -30, 'each tone only on its own side');
    assert.ok(Math.abs(loudness.receiver - loudness.listener) <= 0.5, `receiver ${loudness.receiver} LUFS, listener ${loudness.listener} LUFS`);
    assert.ok(share.kbps > 128 && share.kbps < 300, `sent ${share.kbps} kb/s at 256`);
  });

  await t.test('the host saw every output equal its input, and neither page had a script error', async () => {
    const { status, last } = await end();
    assert.notEqual(status, 'timeout', 'the test host did not end after its window was closed');
    assert.match(last, /bit for bit/);
    assert.deepEqual(chain.errors, []);
  });
});
