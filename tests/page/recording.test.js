// The page's recording on its own: bit-exact files, one per rate, a header that agrees with the
// data, and the limit that keeps memory bounded.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Recording, HEADER_BYTES } from '../../web/page/recording.js';
import { read_wav } from '../../tools/recorder/wav_file.js';
import { known_sequence } from '../support/fake_plugin.js';

const bits = (f32) => Buffer.from(f32.buffer, f32.byteOffset, f32.byteLength).toString('hex');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-page-rec-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function as_wav(blob, name) {
  const file = path.join(tmp, name);
  fs.writeFileSync(file, Buffer.from(await blob.arrayBuffer()));
  return read_wav(file);
}

test('keeps every sample bit for bit, in packets of any size, across chunk boundaries', async () => {
  const r = new Recording();
  const seq = known_sequence(300000);
  // NaN and negative zero keep their bits too.
  seq[10] = NaN; seq[11] = -0;
  let at = 0;
  for (const n of [1, 2048, 7, 150000, 147944]) { r.add(48000, seq.subarray(2 * at, 2 * (at + n)), n); at += n; }
  const [only, ...rest] = r.blobs();
  assert.equal(rest.length, 0);
  assert.equal(only.blob.size, HEADER_BYTES + seq.byteLength);
  const w = await as_wav(only.blob, 'one.wav');
  assert.equal(w.rate, 48000);
  assert.equal(bits(w.samples), bits(seq));
});

test('a rate change ends one file and starts the next; the way back starts a third', async () => {
  const r = new Recording();
  const parts = [[44100, 1000], [96000, 500], [44100, 20]];
  let first = 0;
  for (const [rate, n] of parts) { r.add(rate, known_sequence(n, first), n); first += n; }
  const files = r.blobs();
  assert.deepEqual(files.map((f) => [f.rate, f.frames]), parts);
  first = 0;
  for (const [i, [rate, n]] of parts.entries()) {
    const w = await as_wav(files[i].blob, `part${i}.wav`);
    assert.equal(w.rate, rate);
    assert.equal(bits(w.samples), bits(known_sequence(n, first)));
    first += n;
  }
  assert.ok(Math.abs(r.seconds() - (1000 / 44100 + 500 / 96000 + 20 / 44100)) < 1e-12);
});

test('the limit: frames past it are not kept, and the file up to it is whole', async () => {
  const r = new Recording(8 * 1000);
  assert.equal(r.add(48000, known_sequence(600), 600), true);
  assert.equal(r.add(48000, known_sequence(600, 600), 600), false);
  assert.equal(r.add(48000, known_sequence(10, 1200), 10), false);
  const [f] = r.blobs();
  assert.equal(f.frames, 1000);
  const w = await as_wav(f.blob, 'limit.wav');
  assert.equal(bits(w.samples), bits(known_sequence(1000)));
});
