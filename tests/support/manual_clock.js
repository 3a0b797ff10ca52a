// A clock for the page's modules that moves only when a test says so: now() and one-shot timers,
// the shape of web/page/clock.js. Timers due within an advance run in order of their due time,
// each with now() reading that time.
export class ManualClock {
  constructor(start_ms = 0) {
    this.t = start_ms;
    this.timers = new Map();
    this.next_id = 1;
  }

  now() { return this.t; }

  set_timeout(fn, ms) {
    const id = this.next_id++;
    this.timers.set(id, { at: this.t + Math.max(0, ms), fn });
    return id;
  }

  clear_timeout(id) { this.timers.delete(id); }

  get pending() { return this.timers.size; }

  advance(ms) {
    const end = this.t + ms;
    for (;;) {
      let due = null;
      for (const [id, timer] of this.timers) {
        if (timer.at <= end && (!due || timer.at < due[1].at)) due = [id, timer];
      }
      if (!due) break;
      this.timers.delete(due[0]);
      this.t = due[1].at;
      due[1].fn();
    }
    this.t = end;
  }
}
