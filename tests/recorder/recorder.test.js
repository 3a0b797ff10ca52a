// Tests of the recorder: its WAV writer on its own, then the command against the fake plug-in.
// Binds 127.0.0.1:39741: run inside a private network namespace (scripts/test-web.sh does).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { WavFile, read_wav } from '../../tools/recorder/wav_file.js';
import { FakePlugin, known_sequence } from '../support/fake_plugin.js';
import { wait_for, GIVE_UP_MS } from '../support/sequence.js';

const RECORDER = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../tools/recorder/record.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-rec-'));
const bits = (f32) => Array.from(new Uint32Array(f32.buffer, f32.byteOffset, f32.length));

test('WAV file: header agrees with the data after every append; samples keep their bits', () => {
  const file = path.join(tmp, 'unit.wav');
  const w = new WavFile(file, 44100);
  assert.equal(read_wav(file).frames, 0);
  const a = new Float32Array([1, -1, -0, Infinity]);
  const b = new Float32Array(new Uint32Array([0x7fc00001, 0x00000001, 0xff800000, 0x3f800001]).buffer);
  w.append(a);
  let r = read_wav(file);
  assert.deepEqual([r.frames, r.rate, r.channels, r.format, r.bits], [2, 44100, 2, 3, 32]);
  w.append(b);
  w.close();
  r = read_wav(file);
  assert.equal(r.frames, 4);
  assert.deepEqual(bits(r.samples), [...bits(a), ...bits(b)]);
});

test('WAV file: an empty recording may change its rate, one with frames may not', () => {
  const file = path.join(tmp, 'rate.wav');
  const w = new WavFile(file, 0 + 44100);
  w.set_rate(96000);
  assert.equal(read_wav(file).rate, 96000);
  w.append(new Float32Array(2));
  assert.throws(() => w.set_rate(48000));
  w.close();
  assert.equal(read_wav(file).rate, 96000);
});

// Waits until the recording on disk holds `frames` frames (it is rewritten after every packet;
// a read between two of its writes may fail and is tried again).
async function wait_recorded(file, frames) {
  const frames_now = () => { try { return read_wav(file).frames; } catch { return -1; } };
  assert.equal(await wait_for(() => frames_now() === frames, GIVE_UP_MS), true, `${file} holds ${frames_now()} frames, wanted ${frames}`);
}

function run_recorder(args) {
  const child = spawn(process.execPath, [RECORDER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const done = new Promise((resolve) => child.on('close', (status) => resolve({ status, out, err })));
  return { child, done };
}

test('recorder against the fake plug-in', async (t) => {
  const plugin = await new FakePlugin().listen();
  t.after(() => plugin.close());

  await t.test('records exactly the frames sent, bit for bit, and counts packets and keep-alives', async () => {
    plugin.set_code('12345678');
    const out = path.join(tmp, 'exact.wav');
    const rec = run_recorder(['1234', '5678', out, '--json']);
    const s = await plugin.next_session();
    const seq = known_sequence(5000);
    s.keepalive(48000);
    for (const [from, to] of [[0, 2048], [2048, 4096], [4096, 5000]]) s.send_packet(48000, seq.subarray(2 * from, 2 * to));
    s.keepalive(48000);
    s.close();
    const { status, out: stdout } = await rec.done;
    assert.equal(status, 0);
    const summary = JSON.parse(stdout);
    assert.deepEqual([summary.frames, summary.packets, summary.audio_packets, summary.keepalives], [5000, 5, 3, 2]);
    assert.match(summary.outcome, /closed by the plug-in/);
    const r = read_wav(out);
    assert.equal(r.rate, 48000);
    assert.deepEqual(bits(r.samples), bits(seq));
  });

  await t.test('a rate change starts a second file at the new rate; neither mixes rates', async () => {
    plugin.set_code('22223333');
    const out = path.join(tmp, 'change.wav');
    const rec = run_recorder(['22223333', out, '--json']);
    const s = await plugin.next_session();
    s.send_packet(44100, known_sequence(300));
    s.send_packet(96000, known_sequence(200, 300));
    s.send_packet(96000, known_sequence(100, 500));
    s.close();
    const { status, out: stdout } = await rec.done;
    assert.equal(status, 0);
    assert.deepEqual(JSON.parse(stdout).files.map((f) => [path.basename(f.path), f.rate, f.frames]),
      [['change.wav', 44100, 300], ['change.2.wav', 96000, 300]]);
    assert.deepEqual(bits(read_wav(out).samples), bits(known_sequence(300)));
    assert.deepEqual(bits(read_wav(path.join(tmp, 'change.2.wav')).samples), bits(known_sequence(300, 300)));
  });

  await t.test('interrupted mid-stream (SIGINT, or killed outright), the file on disk is still consistent', async () => {
    for (const signal of ['SIGINT', 'SIGKILL']) {
      plugin.set_code('33334444');
      const out = path.join(tmp, `cut-${signal}.wav`);
      const rec = run_recorder(['33334444', out]);
      const s = await plugin.next_session();
      // Half of the stream reaches the file, the recorder is cut off, the rest goes nowhere.
      const seq = known_sequence(48000);
      await s.play(48000, seq.subarray(0, 48000), 256);
      await wait_recorded(out, 24000);
      rec.child.kill(signal);
      await rec.done;
      await s.play(48000, seq.subarray(48000), 256);
      s.drop();
      const r = read_wav(out);
      assert.equal(r.frames, 24000, signal);
      assert.deepEqual(bits(r.samples), bits(seq.subarray(0, 48000)), signal);
    }
  });

  await t.test('a limit of frames stops at exactly that many', async () => {
    plugin.set_code('44445555');
    const out = path.join(tmp, 'limit.wav');
    const rec = run_recorder(['44445555', out, '--frames', '1000', '--json']);
    const s = await plugin.next_session();
    s.send_packet(48000, known_sequence(700));
    s.send_packet(48000, known_sequence(700, 700));
    const { status } = await rec.done;
    assert.equal(status, 0);
    assert.deepEqual(bits(read_wav(out).samples), bits(known_sequence(1000)));
    assert.ok((await s.closed).code === 1000);
  });

  await t.test('bad data ends the recording with a consistent file and status 3', async () => {
    for (const bad of [(s) => s.send_raw(new Uint8Array(13)), (s) => s.send_text('hello')]) {
      plugin.set_code('55556666');
      const out = path.join(tmp, 'bad.wav');
      const rec = run_recorder(['55556666', out]);
      const s = await plugin.next_session();
      s.send_packet(48000, known_sequence(100));
      bad(s);
      const { status, out: stdout } = await rec.done;
      assert.equal(status, 3);
      assert.match(stdout, /stopped: /);
      assert.deepEqual(bits(read_wav(out).samples), bits(known_sequence(100)));
    }
  });

  await t.test('a connection that breaks off without a close frame is reported, file kept', async () => {
    plugin.set_code('66667777');
    const out = path.join(tmp, 'drop.wav');
    const rec = run_recorder(['66667777', out]);
    const s = await plugin.next_session();
    s.send_packet(48000, known_sequence(64));
    await wait_recorded(out, 64);
    s.drop();
    const { status, out: stdout } = await rec.done;
    assert.equal(status, 3);
    assert.match(stdout, /broke off/);
    assert.equal(read_wav(out).frames, 64);
  });

  await t.test('a wrong code is refused and a bad code is not even tried', async () => {
    plugin.set_code('77778888');
    const before = plugin.requests.length;
    const wrong = await run_recorder(['77778889', path.join(tmp, 'no.wav')]).done;
    assert.equal(wrong.status, 2);
    assert.match(wrong.out, /refused \(HTTP 403\)/);
    const bad = await run_recorder(['7777888', path.join(tmp, 'no.wav')]).done;
    assert.equal(bad.status, 1);
    assert.equal(plugin.requests.length, before + 1);
    assert.equal(fs.existsSync(path.join(tmp, 'no.wav')), false);
  });

  await t.test('--seconds counts the audio received, not the clock: a pause in the stream does not shorten it', async () => {
    for (const [name, parts, seconds, files] of [
      ['a pause of 600 ms halfway', [[48000, 12000], ['pause', 600], [48000, 24000]], 0.5, [[48000, 24000]]],
      ['across a rate change', [[44100, 2205], [96000, 48000]], 0.2, [[44100, 2205], [96000, 14400]]],
    ]) {
      plugin.set_code('24682468');
      const out = path.join(tmp, 'stream-time.wav');
      const rec = run_recorder(['24682468', out, '--seconds', String(seconds), '--json']);
      const s = await plugin.next_session();
      let first = 0;
      for (const [rate, frames] of parts) {
        // The pause is what is tested: the clock runs on while no audio comes.
        if (rate === 'pause') { s.keepalive(48000); await new Promise((r) => setTimeout(r, frames)); continue; }
        const seq = known_sequence(frames, first);
        first += frames;
        await s.play(rate, seq, 480);
      }
      const { status, out: stdout } = await rec.done;
      assert.equal(status, 0, name);
      const summary = JSON.parse(stdout);
      assert.match(summary.outcome, new RegExp(`recorded ${seconds} s of audio`), name);
      assert.deepEqual(summary.files.map((f) => [f.rate, f.frames]), files, name);
      // The first file holds exactly the first frames sent, bit for bit (the parts continue one
      // sequence, so those are its first frames).
      const r = read_wav(out);
      assert.deepEqual(bits(r.samples), bits(known_sequence(files[0][1])), name);
      s.close();
    }
  });

  await t.test('--quiet prints nothing on success and only the reason on failure', async () => {
    plugin.set_code('13571357');
    const rec = run_recorder(['13571357', path.join(tmp, 'quiet.wav'), '--quiet']);
    const s = await plugin.next_session();
    s.send_packet(48000, known_sequence(480));
    s.close();
    const ok = await rec.done;
    assert.deepEqual([ok.status, ok.out, ok.err], [0, '', '']);
    plugin.set_code('13571357');
    const refused = await run_recorder(['13571358', path.join(tmp, 'quiet.wav'), '--quiet']).done;
    assert.equal(refused.status, 2);
    assert.equal(refused.out, '');
    assert.match(refused.err, /refused \(HTTP 403\)/);
  });

  await t.test('a progress line on a terminal only', async () => {
    const progress = /\r {2}\d+\.\d s of 0\.6 s received, 48000 Hz, file 1/;
    for (const on_terminal of [true, false]) {
      plugin.set_code('86428642');
      const out = path.join(tmp, 'progress.wav');
      const cmd = `${JSON.stringify(process.execPath)} ${JSON.stringify(RECORDER)} 86428642 ${JSON.stringify(out)} --seconds 0.6`;
      // `script` gives the recorder a terminal; without it, its output is a pipe.
      const child = on_terminal
        ? spawn('script', ['-qefc', cmd, '/dev/null'], { stdio: ['ignore', 'pipe', 'pipe'] })
        : spawn('sh', ['-c', cmd], { stdio: ['ignore', 'pipe', 'pipe'] });
      let text = '';
      child.stdout.on('data', (d) => { text += d; });
      child.stderr.on('data', (d) => { text += d; });
      const closed = new Promise((r) => child.on('close', r));
      const s = await plugin.next_session();
      await s.play(48000, known_sequence(28800), 480);
      assert.equal(await closed, 0);
      if (on_terminal) assert.match(text, progress);
      else assert.doesNotMatch(text, /received,/);
      assert.match(text, /recorded 0\.6 s of audio/);
      s.close();
    }
  });
});

test('recorder with no plug-in listening says so', async () => {
  const r = await run_recorder(['12345678', path.join(tmp, 'none.wav')]).done;
  assert.equal(r.status, 2);
  assert.match(r.out, /no plug-in is listening on 127\.0\.0\.1:39741/);
});
