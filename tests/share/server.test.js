// scripts/share-server.sh itself: the key made once and kept private, a pairing code for pages
// on this computer, the configuration it writes, a clear message when a port is taken, and
// Ctrl-C stopping both of its servers.
// Binds 127.0.0.1:8188 and 8189: run in a private network namespace (scripts/test-share.sh does).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { pairing_code_in } from './harness.js';

const SCRIPT = path.resolve('scripts/share-server.sh');

const started = [];
function run(state, args = []) {
  const child = spawn(SCRIPT, args, { env: { ...process.env, ZUZI_SHARE_STATE: state, ZUZI_JANUS_DEBUG: '2' }, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  started.push(child);
  return child;
}

const answers = (port) => new Promise((resolve) => {
  const s = net.connect({ host: '127.0.0.1', port });
  s.once('connect', () => { s.destroy(); resolve(true); });
  s.once('error', () => resolve(false));
});

async function until(what, probe, timeout_ms = 20000) {
  const give_up = Date.now() + timeout_ms;
  while (!(await probe())) {
    if (Date.now() > give_up) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const children_of = (pid) => fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch (e) { return false; } };

test('share-server.sh', async (t) => {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-share-'));
  t.after(async () => {
    for (const c of started) if (c.exitCode === null && c.signalCode === null) { c.kill('SIGTERM'); await c.ended; }
    fs.rmSync(state, { recursive: true, force: true });
  });

  await t.test('first start: a private key printed once, a pairing code that buys it, our configuration, both ports up; Ctrl-C stops both', async () => {
    const server = run(state);
    await until('both ports', async () => (await answers(8188)) && (await answers(8189)));
    const key = fs.readFileSync(path.join(state, 'sharing-key'), 'utf8').trim();
    assert.match(key, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(fs.statSync(path.join(state, 'sharing-key')).mode & 0o777, 0o600);
    assert.ok(server.output.includes(key), 'the key is shown on the first start');
    // A page on this computer pairs with the code shown instead of typing the key.
    await until('a pairing code', async () => pairing_code_in(server.output) !== undefined);
    const paired = await fetch('http://127.0.0.1:8189/pair', { method: 'POST', body: pairing_code_in(server.output) });
    assert.equal(await paired.text(), key);
    const conf = (f) => fs.readFileSync(path.join(state, 'conf', f), 'utf8');
    const core = conf('janus.jcfg');
    const disabled = (section) => core.match(new RegExp(`${section}: \\{[^}]*disable = "([^"]*)"`))[1].split(',');
    assert.ok(!disabled('plugins').includes('libjanus_videoroom.so') && disabled('plugins').includes('libjanus_streaming.so'));
    assert.ok(!disabled('transports').includes('libjanus_websockets.so') && disabled('transports').includes('libjanus_http.so'));
    assert.ok(disabled('loggers').length > 0 && disabled('events').includes('libjanus_sampleevh.so'));
    assert.match(conf('janus.transport.websockets.jcfg'), /ws_ip = "127\.0\.0\.1"[\s\S]*admin_ws = false/);
    assert.match(conf('janus.plugin.videoroom.jcfg'), new RegExp(`admin_key = "${key}"`));
    assert.doesNotMatch(core, /@[A-Z_]+@/, 'every field filled in');
    const parts = children_of(server.pid);
    assert.equal(parts.length, 2, 'the media server and the page server');
    server.kill('SIGINT');
    assert.deepEqual(await server.ended, { code: 0, signal: null });
    assert.ok(parts.every((pid) => !alive(pid)), 'both children gone');
    assert.equal(await answers(8188), false);
    assert.equal(await answers(8189), false);
  });

  await t.test('a later start keeps the key and does not show it again', async () => {
    const key = fs.readFileSync(path.join(state, 'sharing-key'), 'utf8').trim();
    const server = run(state);
    await until('both ports', async () => (await answers(8188)) && (await answers(8189)));
    assert.equal(fs.readFileSync(path.join(state, 'sharing-key'), 'utf8').trim(), key);
    assert.ok(!server.output.includes(key));
    server.kill('SIGTERM');
    assert.equal((await server.ended).code, 0);
  });

  await t.test('a taken port is named, and nothing starts', async () => {
    for (const port of [8188, 8189]) {
      const squatter = net.createServer();
      await new Promise((r) => squatter.listen(port, '127.0.0.1', r));
      const server = run(state);
      const { code } = await server.ended;
      squatter.close();
      assert.equal(code, 1);
      assert.match(server.output, new RegExp(`port ${port} on 127\\.0\\.0\\.1 is taken`));
      assert.doesNotMatch(server.output, /Janus version/, 'the media server never started');
    }
  });

  await t.test('bad arguments are refused before anything starts', async () => {
    for (const args of [['--listen', 'example.org'], ['--ws-port', '70000'], ['--rtp-ports', '20000'], ['--frobnicate']]) {
      const server = run(state, args);
      assert.equal((await server.ended).code, 2, args.join(' '));
      assert.match(server.output, /share-server: /);
    }
  });
});
