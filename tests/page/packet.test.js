// Tests of the page's AudioPacket reader and pairing-code reader.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parse_audio_packet, encode_audio_packet } from '../../web/page/packet.js';
import { parse_pairing_code } from '../../web/page/code.js';

function bytes_with_length(n, rate = 48000) {
  const b = new Uint8Array(n);
  if (n >= 4) new DataView(b.buffer).setUint32(0, rate, true);
  return b;
}

test('packet lengths: 4 + 8n with n up to 2048 parse, all others are refused', () => {
  const cases = [
    [0, null], [3, null], [4, 0], [5, null], [11, null], [12, 1], [13, null],
    [20, 2], [16388, 2048], [16396, null], [16389, null],
  ];
  for (const [length, frames] of cases) {
    const p = parse_audio_packet(bytes_with_length(length));
    if (frames === null) {
      assert.equal(p.ok, false, `length ${length}`);
      assert.equal(p.length, length);
    } else {
      assert.equal(p.ok, true, `length ${length}`);
      assert.equal(p.frames, frames);
      assert.equal(p.samples.length, 2 * frames);
    }
  }
});

test('rate is little-endian unsigned; samples keep every bit, left then right', () => {
  const patterns = [0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00001, 0x00000001, 0x3f800001, 0xc2c80000];
  const b = new Uint8Array(4 + 4 * patterns.length);
  const v = new DataView(b.buffer);
  v.setUint32(0, 0xfffffffe, true);
  patterns.forEach((p, i) => v.setUint32(4 + 4 * i, p, true));
  const p = parse_audio_packet(b.buffer);
  assert.equal(p.ok, true);
  assert.equal(p.rate, 0xfffffffe);
  assert.equal(p.frames, patterns.length / 2);
  assert.deepEqual(Array.from(new Uint32Array(p.samples.buffer)), patterns);
  assert.equal(new DataView(b.buffer).getUint8(0), 0xfe);
});

test('a view at an odd offset inside a larger buffer parses the same', () => {
  const inner = encode_audio_packet(44100, new Float32Array([0.25, -0.5, 1.5, -0]));
  const big = new Uint8Array(inner.length + 3);
  big.set(inner, 1);
  const p = parse_audio_packet(big.subarray(1, 1 + inner.length));
  assert.equal(p.ok, true);
  assert.equal(p.rate, 44100);
  assert.deepEqual(Array.from(p.samples), [0.25, -0.5, 1.5, -0]);
  assert.ok(Object.is(p.samples[3], -0));
});

test('things that are not bytes are refused, not thrown on', () => {
  for (const x of [undefined, null, 'text', 42, {}]) assert.equal(parse_audio_packet(x).ok, false);
});

test('pairing codes: two groups or one, nothing else', () => {
  const good = [['1234 5678', '12345678'], ['12345678', '12345678'], [' 9999 9999 ', '99999999'], ['1000\u00a00000', '10000000']];
  for (const [text, code] of good) assert.deepEqual(parse_pairing_code(text), { ok: true, code }, text);
  const bad = ['', '   ', '1234 567', '123456789', '1234-5678', '0123 4567', 'abcd efgh', '1234 56a8', '+12345678', null];
  for (const text of bad) {
    const r = parse_pairing_code(text);
    assert.equal(r.ok, false, String(text));
    assert.ok(r.message.length > 10, 'says why in words');
  }
});
