// The sharing chain from the real plug-in: the test host plays its two tones through the bundle
// with the editor open, the editor driver presses "Получить код" and reads the code off the
// editor, the receiver page pairs with it and shares into a room on the sharing server, and a
// listener page plays the link. Shared by tests/share/plugin.test.js and `scripts/demo.sh
// --share`; both run in the browsers' namespace of tests/share/netns_pair.sh, where
// tests/share/with_plugin.sh has set DISPLAY, WINEPREFIX and the ZUZI_HOST_* variables.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { start_page_server } from '../../web/serve.js';
import { editor_driver } from '../../tools/editor_driver/editor_driver.js';
import { tool } from '../../scripts/tools_env.js';
import { GIVE_UP_MS, or_timeout } from '../support/sequence.js';
import { until, launch_browser, open_receiver, start_sharing, listener_state, heard } from './harness.js';
import { fit_sine, median_window } from './analysis.js';

export const RATE = 48000;
// The test host's `--signal sine` (tools/test_host/test_signal.h): a tone of its own on each side.
export const LEFT_HZ = 440, RIGHT_HZ = 660;

// What tests/share/with_plugin.sh names: the host, what runs it (Wine, or nothing), the bundle's
// path as the host sees it, the plug-in's name and the folder for the editor's captures.
export function plugin_from_env(env = process.env) {
  return { host_exe: env.ZUZI_HOST_EXE, runner: env.ZUZI_HOST_RUNNER ?? tool('ZUZI_WINE'), bundle: env.ZUZI_BUNDLE,
    target: env.ZUZI_E2E_TARGET || 'the Windows plug-in under Wine', shots: env.ZUZI_SHOTS };
}

export class Chain {
  constructor(plugin) {
    this.plugin = plugin;
    this.errors = [];
    this.host_out = '';
  }

  // Up to a listener on air. Each step says what it was waiting for when it gives up.
  async start() {
    const { host_exe, runner, bundle, shots } = this.plugin;
    fs.mkdirSync(shots, { recursive: true });
    const drive = this.drive = editor_driver(shots);
    const args = [host_exe, '--play', bundle, '--rate', String(RATE), '--block', '480', '--signal', 'sine', '--editor'];
    this.host = runner ? spawn(runner, args, { stdio: ['pipe', 'pipe', 'ignore'] })
      : spawn(args[0], args.slice(1), { stdio: ['pipe', 'pipe', 'ignore'] });
    this.host.stdout.on('data', (d) => { this.host_out += d; });
    this.host_ended = new Promise((r) => this.host.on('close', (status) => r(status)));
    if ((await drive('wait-editor', '30')) === null) throw new Error(`no editor window within 30 s; the host says: ${this.host_out}`);
    const code = await drive('new-code', 'share-code');
    if (!code) throw new Error('no code read off the editor');
    this.code = code;

    this.served = await start_page_server(0);
    this.browser = await launch_browser();
    this.receiver = await open_receiver(this.browser, `${this.served.url}?capture=1`, code.replace(' ', ''), this.errors);
    await this.receiver.waitForFunction(() => window.zuzi.status().state === 'on_air', null, { timeout: GIVE_UP_MS });
    this.link = await start_sharing(this.receiver);
    this.listener = await this.browser.newPage();
    this.listener.on('pageerror', (e) => this.errors.push(`listener: ${e}`));
    await this.listener.goto(this.link.replace('#', '?capture=1#'));
    await listener_state(this.listener, 'on_air', GIVE_UP_MS);
  }

  // The last `seconds` the listener heard, and what the plug-in sent (the receiver's last half
  // second, bit for bit as the plug-in sent it), measured; `count` windows of 0.1 s judge the tones.
  async measure(seconds) {
    const { receiver, listener } = this;
    const rate = (await listener.evaluate(() => window.zuzi_listener.stats())).rate;
    // Everything is read from the pages before the analysis, which holds up this process.
    const x = await heard(listener, seconds);
    const b64 = await receiver.evaluate(() => window.zuzi.captured_base64());
    const bytes = Buffer.from(b64, 'base64');
    const received = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    const loudness = { receiver: await receiver.evaluate(() => window.zuzi.loudness().integrated),
      listener: await listener.evaluate(() => window.zuzi_listener.loudness().integrated) };
    const share = await receiver.evaluate(() => window.zuzi_share.state());
    const player = await receiver.evaluate(() => window.zuzi.figures().player);
    const stats = await listener.evaluate(() => window.zuzi_listener.stats());

    const sent_x = received.subarray(Math.max(0, received.length - RATE));
    const sent = { l: fit_sine(sent_x, RATE, LEFT_HZ, 0), r: fit_sine(sent_x, RATE, RIGHT_HZ, 1) };
    const heard_w = median_window(x, rate, LEFT_HZ, RIGHT_HZ, Math.floor((x.length / 2) / (rate * 0.1)));
    return { rate, x, frames: x.length / 2, sent, heard: heard_w, loudness, share, player, stats };
  }

  // Ends everything it started; resolves to the host's exit status ('timeout' if it never ended)
  // and its last line, where it says whether every output equalled its input.
  async stop() {
    if (this.browser) await this.browser.close().catch(() => {});
    if (this.served) this.served.server.close();
    if (!this.host) return { status: null, last: '' };
    this.host.stdin.end();
    await this.drive('close-host').catch(() => {});
    const status = await or_timeout(this.host_ended, GIVE_UP_MS);
    if (status === 'timeout') this.host.kill();
    return { status, last: this.host_out.trim().split('\n').pop() || '' };
  }
}

// Waits until the listener has heard `seconds` more (give-up guard: twice that, plus 30 s).
export function listen_for(listener, seconds) {
  const since = Date.now();
  return until(`${seconds} s heard by the listener`, () => listener.evaluate(([from, want]) => {
    const frames = window.zuzi_listener.capture_marks().filter(([at]) => at >= from).reduce((n, [, f]) => n + f, 0);
    return frames >= want * window.zuzi_listener.stats().rate;
  }, [since, seconds]), (2 * seconds + 30) * 1000);
}
