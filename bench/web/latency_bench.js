#!/usr/bin/env node
// Underruns and latency of the receiver's latency choices, replayed from the arrival traces the
// tests use (tests/support/arrival_traces.js): a quiet machine with the host playing 512-, 256- and
// 128-frame blocks, and a loaded one. Each choice of this tree's player runs beside the same choice
// of the player at REF (default main), fed the same trace in the same run. Never run by the tests.
//   bench/web/latency_bench.js [MINUTES] [SEEDS] [REF]   (default 10 minutes, 1 seed per trace)
// Prints per trace and choice: underruns a minute, skips, late packets, the latency heard beyond
// the device's own (buffered audio and one quantum: what the page shows, median and p99), the
// latency from the host's block to the device (median), and the aim at the end; then REF's row
// and the ratios of the medians.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as ours from '../../web/page/jitter.js';
import { make_trace, TRACES, replay } from '../../tests/support/arrival_traces.js';

const [minutes = '10', seeds = '1', ref = 'main'] = process.argv.slice(2);
if (!(Number(minutes) > 0) || !(Number(seeds) >= 1)) {
  console.error('usage: bench/web/latency_bench.js [MINUTES] [SEEDS] [REF]');
  process.exit(2);
}

// The peer: the player as REF has it, from git, loaded beside ours.
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-latency-'));
const peer_file = path.join(dir, 'jitter.mjs');
fs.writeFileSync(peer_file, execFileSync('git', ['-C', root, 'show', `${ref}:web/page/jitter.js`]));
const peer = await import(pathToFileURL(peer_file).href);
fs.rmSync(dir, { recursive: true });

// Either player with the choice set: ours by name, the older one by its target range.
function player(mod, choice) {
  const b = new mod.JitterBuffer(48000);
  if (b.set_choice) b.set_choice(choice);
  else {
    const p = mod.LATENCY_PROFILES[choice];
    b.set_targets(p.min_target_ms, p.max_target_ms, p.start_target_ms);
  }
  return b;
}

// Several seeds of one trace add up: underruns over all the minutes, the medians' mean.
function run(mod, name, choice) {
  const sum = { underruns: 0, skips: 0, late: 0, minutes: 0, heard: 0, heard_p99: 0, host: 0, aim: 0 };
  for (let s = 0; s < Number(seeds); s++) {
    const t = TRACES[name];
    const r = replay(make_trace({ ...t, seed: t.seed + 1000 * s, seconds: Number(minutes) * 60 }), player(mod, choice));
    sum.underruns += r.underruns; sum.skips += r.skips; sum.late += r.late; sum.minutes += r.minutes;
    sum.heard += r.heard_median_ms / Number(seeds); sum.heard_p99 += r.heard_p99_ms / Number(seeds);
    sum.host += r.host_median_ms / Number(seeds); sum.aim += r.target_ms / Number(seeds);
  }
  return sum;
}

const row = (who, r) => `  ${who.padEnd(6)} ${(r.underruns / r.minutes).toFixed(2).padStart(6)}/min ${String(r.skips).padStart(4)} ` +
  `${String(r.late).padStart(5)}  ${r.heard.toFixed(1).padStart(6)} ${r.heard_p99.toFixed(1).padStart(6)} ${r.host.toFixed(1).padStart(7)} ${r.aim.toFixed(1).padStart(6)}`;
console.log(`${minutes} replayed minutes x ${seeds} seed(s) per trace; peer: the player at ${ref}`);
console.log('trace       choice         underruns skips  late  heard   p99    host    aim   (ms)');
for (const name of Object.keys(TRACES)) {
  for (const choice of Object.keys(ours.LATENCY_PROFILES)) {
    const a = run(ours, name, choice), b = run(peer, name, choice);
    console.log(`${name.padEnd(11)} ${choice.padEnd(7)}`);
    console.log(row('this', a));
    console.log(row(ref.slice(0, 6), b) + `   heard x${(a.heard / b.heard).toFixed(2)}, underruns ${a.underruns} vs ${b.underruns}`);
  }
}
