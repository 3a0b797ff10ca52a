// The recorder's WAV format: writes a 32-bit float stereo file whose header matches its data after
// every append, so an interrupted recording is still valid, and reads such a file back strictly.
// Never changes the rate of a file that holds frames.
import fs from 'node:fs';
import os from 'node:os';

const HEADER_BYTES = 58;       // RIFF, fmt (18 bytes, IEEE float), fact, data chunk heads
const BYTES_PER_FRAME = 8;
const LITTLE_ENDIAN = os.endianness() === 'LE';

function header(rate, frames) {
  const data_bytes = frames * BYTES_PER_FRAME;
  const b = Buffer.alloc(HEADER_BYTES);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(HEADER_BYTES - 8 + data_bytes, 4);
  b.write('WAVE', 8, 'ascii');
  b.write('fmt ', 12, 'ascii');
  b.writeUInt32LE(18, 16);
  b.writeUInt16LE(3, 20);                    // WAVE_FORMAT_IEEE_FLOAT
  b.writeUInt16LE(2, 22);                    // channels
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * BYTES_PER_FRAME, 28);
  b.writeUInt16LE(BYTES_PER_FRAME, 32);      // block align
  b.writeUInt16LE(32, 34);                   // bits per sample
  b.writeUInt16LE(0, 36);                    // no extension
  b.write('fact', 38, 'ascii');
  b.writeUInt32LE(4, 42);
  b.writeUInt32LE(frames, 46);
  b.write('data', 50, 'ascii');
  b.writeUInt32LE(data_bytes, 54);
  return b;
}

export class WavFile {
  // Creates (or truncates) the file and writes the header of an empty recording.
  constructor(file_path, rate) {
    this.path = file_path;
    this.rate = rate;
    this.frames = 0;
    this.fd = fs.openSync(file_path, 'w');
    fs.writeSync(this.fd, header(rate, 0), 0, HEADER_BYTES, 0);
  }

  // Only an empty file may change its rate; a recording with frames keeps the one it began with.
  set_rate(rate) {
    if (this.frames !== 0) throw new Error('rate of a non-empty recording cannot change');
    this.rate = rate;
    fs.writeSync(this.fd, header(rate, 0), 0, HEADER_BYTES, 0);
  }

  // Appends whole frames (interleaved Float32Array, bits unchanged), then updates the sizes.
  // The data goes first: a crash between the two leaves frames the header does not yet count,
  // never a header that claims frames the file lacks.
  append(samples) {
    const frames = samples.length >> 1;
    if (frames === 0) return;
    let bytes;
    if (LITTLE_ENDIAN) {
      bytes = Buffer.from(samples.buffer, samples.byteOffset, frames * BYTES_PER_FRAME);
    } else {
      bytes = Buffer.alloc(frames * BYTES_PER_FRAME);
      const bits = new Uint32Array(samples.buffer, samples.byteOffset, frames * 2);
      for (let i = 0; i < bits.length; i++) bytes.writeUInt32LE(bits[i], 4 * i);
    }
    fs.writeSync(this.fd, bytes, 0, bytes.length, HEADER_BYTES + this.frames * BYTES_PER_FRAME);
    this.frames += frames;
    const h = header(this.rate, this.frames);
    fs.writeSync(this.fd, h, 4, 4, 4);
    fs.writeSync(this.fd, h, 46, 4, 46);
    fs.writeSync(this.fd, h, 54, 4, 54);
  }

  close() {
    if (this.fd === null) return;
    fs.fsyncSync(this.fd);
    fs.closeSync(this.fd);
    this.fd = null;
  }
}

// Reads a file written by WavFile back: {rate, channels, format, frames, samples}; throws on any
// disagreement between header and file.
export function read_wav(file_path) {
  const b = fs.readFileSync(file_path);
  if (b.length < HEADER_BYTES || b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  if (b.readUInt32LE(4) !== b.length - 8) throw new Error(`RIFF size ${b.readUInt32LE(4)} but file has ${b.length - 8} bytes after it`);
  const format = b.readUInt16LE(20), channels = b.readUInt16LE(22), rate = b.readUInt32LE(24);
  const data_bytes = b.readUInt32LE(54);
  if (b.toString('ascii', 50, 54) !== 'data' || HEADER_BYTES + data_bytes !== b.length) throw new Error('data chunk size disagrees with the file');
  const frames = data_bytes / (4 * channels);
  if (b.readUInt32LE(46) !== frames) throw new Error('fact frame count disagrees with the data');
  if (b.readUInt32LE(28) !== rate * 4 * channels || b.readUInt16LE(32) !== 4 * channels) throw new Error('byte rate or block align wrong');
  const samples = new Float32Array(frames * channels);
  new Uint8Array(samples.buffer).set(b.subarray(HEADER_BYTES));
  return { rate, channels, format, bits: b.readUInt16LE(34), frames, samples };
}
