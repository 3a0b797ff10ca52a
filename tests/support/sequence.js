// What the end-to-end tests share: waiting, and the reproducible sequence the test host plays
// (tools/test_host/test_signal.h), checked frame by frame and bit for bit.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long an end-to-end step waits for what it expects before it gives up: room for Wine and a
// busy machine. No step bounds how fast anything happens.
export const GIVE_UP_MS = 30000;

// What `promise` resolves to, or 'timeout' after `ms`; the timer keeps no process alive.
export function or_timeout(promise, ms) {
  return Promise.race([promise, new Promise((r) => setTimeout(() => r('timeout'), ms).unref())]);
}

export async function wait_for(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await sleep(50);
  }
}

export function sequence_frame(i) {
  const v = Math.fround((i & 0x7fffff) * 2 ** -23);
  return [Math.fround(v - 0.5), Math.fround(0.25 - Math.fround(v * 0.5))];
}
// Checks that `samples` is an unbroken run of the sequence; returns {ok, first, frames, detail}.
export function check_sequence(samples) {
  const frames = samples.length / 2;
  if (frames === 0) return { ok: false, detail: 'no frames' };
  const first = Math.round((samples[0] + 0.5) * 2 ** 23);
  const want = new Float32Array(2);
  const want_bits = new Uint32Array(want.buffer);
  const got_bits = new Uint32Array(samples.buffer, samples.byteOffset, samples.length);
  for (let k = 0; k < frames; k++) {
    [want[0], want[1]] = sequence_frame(first + k);
    if (got_bits[2 * k] !== want_bits[0] || got_bits[2 * k + 1] !== want_bits[1]) {
      return { ok: false, first, frames, detail: `frame ${k} (sequence ${first + k}) is ${samples[2 * k]}, ${samples[2 * k + 1]}` };
    }
  }
  return { ok: true, first, frames, detail: `${frames} frames from sequence frame ${first}` };
}
