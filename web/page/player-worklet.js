// The AudioWorklet processor that plays the stream: frames arrive by message into the jitter
// buffer, the audio thread pulls them out. Allocates nothing while rendering except the small
// status message it posts ten times a second.
import { JitterBuffer } from './jitter.js';

const REPORT_EVERY_S = 0.1;

class ZuziPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.buffer = new JitterBuffer(sampleRate);
    this.since_report = 0;
    this.peak = [0, 0];
    this.sum_sq = [0, 0];
    this.count = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'audio') this.buffer.push(m.rate, m.samples, m.frames, m.lateness_ms);
      else if (m.type === 'gap') this.buffer.mark_gap();
      else if (m.type === 'reset') this.buffer.clear();
      else if (m.type === 'profile') this.buffer.set_choice(m.choice);
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    this.buffer.pull(left, right, n);
    for (let c = 0; c < 2; c++) {
      const ch = c === 0 ? left : right;
      let peak = this.peak[c], sum = this.sum_sq[c];
      for (let i = 0; i < n; i++) {
        const v = ch[i];
        const a = v < 0 ? -v : v;
        if (a > peak) peak = a;
        sum += v * v;
      }
      this.peak[c] = peak;
      this.sum_sq[c] = sum;
    }
    this.count += n;
    this.since_report += n;
    if (this.since_report >= REPORT_EVERY_S * sampleRate) {
      this.port.postMessage({
        type: 'stats',
        ...this.buffer.report(),
        peak_l: this.peak[0], peak_r: this.peak[1],
        rms_l: Math.sqrt(this.sum_sq[0] / this.count), rms_r: Math.sqrt(this.sum_sq[1] / this.count),
      });
      this.since_report = 0;
      this.peak[0] = this.peak[1] = 0;
      this.sum_sq[0] = this.sum_sq[1] = 0;
      this.count = 0;
    }
    return true;
  }
}

registerProcessor('zuzi-player', ZuziPlayer);
