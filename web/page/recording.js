// Recording in the page: keeps exactly the received samples, bit for bit, one file per stream
// rate, in chunks that become Blobs as they fill (the browser may keep those on disk), never one
// growing array. Pure apart from Blob, which browsers and Node both have.

export const HEADER_BYTES = 58;            // RIFF, fmt (18 bytes, IEEE float), fact, data heads
const BYTES_PER_FRAME = 8;                 // two 32-bit floats
const CHUNK_BYTES = 1 << 20;               // samples gathered before they become a Blob
// The longest recording: 1 GiB of samples, about 46 min at 48 kHz (23 min at 96 kHz). A WAV
// file cannot hold more than 4 GiB anyway, and a tab holding more risks being ended.
export const LIMIT_BYTES = 1 << 30;

// The header of a 32-bit float stereo WAV file with `frames` frames, as the recorder writes it.
export function wav_header(rate, frames) {
  const data_bytes = frames * BYTES_PER_FRAME;
  const b = new DataView(new ArrayBuffer(HEADER_BYTES));
  const text = (at, s) => { for (let i = 0; i < 4; i++) b.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); b.setUint32(4, HEADER_BYTES - 8 + data_bytes, true); text(8, 'WAVE');
  text(12, 'fmt '); b.setUint32(16, 18, true);
  b.setUint16(20, 3, true);                 // IEEE float
  b.setUint16(22, 2, true);
  b.setUint32(24, rate, true);
  b.setUint32(28, rate * BYTES_PER_FRAME, true);
  b.setUint16(32, BYTES_PER_FRAME, true);
  b.setUint16(34, 32, true);
  b.setUint16(36, 0, true);
  text(38, 'fact'); b.setUint32(42, 4, true); b.setUint32(46, frames, true);
  text(50, 'data'); b.setUint32(54, data_bytes, true);
  return b.buffer;
}

export class Recording {
  constructor(limit_bytes = LIMIT_BYTES) {
    this.limit_bytes = limit_bytes;
    this.files = [];          // {rate, frames, parts: [Blob], pending: [Uint8Array], pending_bytes}
    this.bytes = 0;
    this.full = false;        // the limit was reached: later frames are not kept
  }

  // Keeps the frames (interleaved stereo float32) received at `rate`; a new rate starts a new file.
  // Returns false once the limit is reached.
  add(rate, samples, frames) {
    if (this.full || frames <= 0) return !this.full;
    let f = this.files[this.files.length - 1];
    if (!f || f.rate !== rate) {
      if (f) this.seal(f);
      f = { rate, frames: 0, parts: [], pending: [], pending_bytes: 0 };
      this.files.push(f);
    }
    const room = Math.floor((this.limit_bytes - this.bytes) / BYTES_PER_FRAME);
    const take = Math.min(frames, room);
    const bytes = new Uint8Array(samples.buffer, samples.byteOffset, take * BYTES_PER_FRAME).slice();
    f.pending.push(bytes);
    f.pending_bytes += bytes.length;
    f.frames += take;
    this.bytes += bytes.length;
    if (f.pending_bytes >= CHUNK_BYTES) this.seal(f);
    if (take < frames) this.full = true;
    return !this.full;
  }

  seal(f) {
    if (!f.pending.length) return;
    f.parts.push(new Blob(f.pending));
    f.pending = [];
    f.pending_bytes = 0;
  }

  seconds() { return this.files.reduce((s, f) => s + f.frames / f.rate, 0); }

  // One WAV Blob per file, each with its rate.
  blobs() {
    return this.files.filter((f) => f.frames > 0).map((f) => {
      this.seal(f);
      return { rate: f.rate, frames: f.frames, blob: new Blob([wav_header(f.rate, f.frames), ...f.parts], { type: 'audio/wav' }) };
    });
  }
}
