// Reads one AudioPacket (the plug-in's binary stream message) into its sample rate and frames.
// Pure: never touches the network or the audio graph, and never throws on bad bytes.

export const MAX_FRAMES_PER_PACKET = 2048;
export const HEADER_BYTES = 4;
export const FRAME_BYTES = 8;

// Returns {ok: true, rate, frames, samples} where samples is a Float32Array of 2*frames values,
// left then right, bit for bit as sent (frames 0 is a keep-alive), or {ok: false, reason, length}.
// Accepts an ArrayBuffer or any ArrayBufferView.
export function parse_audio_packet(data) {
  let bytes;
  if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
  else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  else return { ok: false, reason: 'not binary', length: 0 };
  const length = bytes.byteLength;
  if (length < HEADER_BYTES) return { ok: false, reason: 'too short', length };
  if ((length - HEADER_BYTES) % FRAME_BYTES !== 0) return { ok: false, reason: 'length not 4 + 8n', length };
  const frames = (length - HEADER_BYTES) / FRAME_BYTES;
  if (frames > MAX_FRAMES_PER_PACKET) return { ok: false, reason: 'more than 2048 frames', length };
  const view = new DataView(bytes.buffer, bytes.byteOffset, length);
  const rate = view.getUint32(0, true);
  // Copy through 32-bit integers so that NaN payloads survive unchanged as well.
  const samples = new Float32Array(frames * 2);
  const bits = new Uint32Array(samples.buffer);
  for (let i = 0; i < frames * 2; i++) bits[i] = view.getUint32(HEADER_BYTES + 4 * i, true);
  return { ok: true, rate, frames, samples };
}

// Builds the bytes of an AudioPacket; the tests' fake plug-in and the parser's tests use it.
export function encode_audio_packet(rate, samples) {
  const frames = samples.length >> 1;
  const out = new Uint8Array(HEADER_BYTES + frames * FRAME_BYTES);
  const view = new DataView(out.buffer);
  view.setUint32(0, rate >>> 0, true);
  const floats = samples instanceof Float32Array ? samples : Float32Array.from(samples);
  const bits = new Uint32Array(floats.buffer, floats.byteOffset, frames * 2);
  for (let i = 0; i < frames * 2; i++) view.setUint32(HEADER_BYTES + 4 * i, bits[i], true);
  return out;
}
