// Judges how late each audio packet arrives against the stream's own clock, to count late packets.
// ArrivalClock is pure (the caller passes the arrival time); LateCounter reads a clock it is given.

// A packet's lateness is how much later it came than the earliest-arriving packets predict for
// its position in the stream. The baseline creeps up by RELAX_PER_S so that the plug-in's clock
// running slower than ours is not taken for lateness.
const RELAX_PER_S = 0.002;

export class ArrivalClock {
  constructor() { this.reset(); }

  reset() {
    this.stream_s = 0;
    this.baseline_ms = Infinity;
    this.last_ms = 0;
    this.rate = 0;
  }

  // Returns the lateness in ms of an audio packet of `frames` frames at `rate` arriving at now_ms.
  // A keep-alive means the plug-in's audio stopped: the next audio starts a new timeline.
  observe(now_ms, rate, frames) {
    if (frames === 0) { this.reset(); return 0; }
    if (rate !== this.rate) { this.reset(); this.rate = rate; }
    this.stream_s += frames / rate;
    const offset = now_ms - this.stream_s * 1000;
    if (this.baseline_ms === Infinity) this.baseline_ms = offset;
    else this.baseline_ms = Math.min(this.baseline_ms + RELAX_PER_S * (now_ms - this.last_ms), offset);
    this.last_ms = now_ms;
    this.last_offset_ms = offset;
    return offset - this.baseline_ms;
  }

  // After a packet too late to play on time the player starts over from it: later packets are
  // judged against that packet's timeline, not the one it missed.
  rebase() { this.baseline_ms = this.last_offset_ms; }
}

// The page's count of late packets: a packet later than the player's target could not play on
// time; the ones after it are judged from it on.
export class LateCounter {
  constructor(clock) {
    this.clock = clock;
    this.judge = new ArrivalClock();
    this.late = 0;
    this.last_lateness_ms = 0;
  }

  // An audio packet (frames > 0) or a keep-alive (frames 0) arriving now; true when it is late.
  packet(rate, frames, target_ms) {
    const lateness = this.judge.observe(this.clock.now(), rate, frames);
    this.last_lateness_ms = lateness;
    if (frames === 0 || !(lateness > target_ms)) return false;
    this.late++;
    this.judge.rebase();
    return true;
  }
}
