#!/usr/bin/env node
// Command-line receiver: pairs with the plug-in by code and records its stream to 32-bit float
// stereo WAV files at the stream's rate. Never writes a header that disagrees with its data.
//
// usage: record.js CODE OUT.wav [--seconds S] [--frames N] [--json] [--quiet]
//
// --seconds counts the audio received (its frames at their rate), not the time on the clock:
// gaps in the stream do not shorten the recording. --quiet prints nothing but errors (and the
// --json summary). On a terminal a progress line shows the audio received so far.
//
// A change of sample rate mid-stream closes the current file and goes on in OUT.2.wav (then
// OUT.3.wav, ...), each at its own rate, so that no file mixes rates. Keep-alives write nothing.
// Exit status: 0 recorded until the limit or the plug-in closed; 1 usage; 2 refused or no
// plug-in; 3 bad data from the plug-in or the connection broke off.
import WebSocket from 'ws';
import { parse_pairing_code } from '../../web/page/code.js';
import { parse_audio_packet } from '../../web/page/packet.js';
import { WavFile } from './wav_file.js';

const BRIDGE_URL = 'ws://127.0.0.1:39741/';

function usage(msg) {
  if (msg) console.error(msg);
  console.error('usage: record.js CODE OUT.wav [--seconds S] [--frames N] [--json] [--quiet]');
  process.exit(1);
}

function parse_args(argv) {
  const args = { seconds: Infinity, frames: Infinity, json: false, quiet: false, rest: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--seconds' || a === '--frames') {
      const v = Number(argv[++i]);
      if (!(v > 0)) usage(`${a} needs a positive number`);
      args[a.slice(2)] = v;
    } else if (a === '--json') args.json = true;
    else if (a === '--quiet') args.quiet = true;
    else if (a.startsWith('--')) usage(`unknown option ${a}`);
    else args.rest.push(a);
  }
  // The code may be typed as two groups: "1234 5678" arrives as two words.
  if (args.rest.length === 3 && /^\d{4}$/.test(args.rest[0]) && /^\d{4}$/.test(args.rest[1])) args.rest.splice(0, 2, args.rest[0] + args.rest[1]);
  if (args.rest.length !== 2) usage();
  return args;
}

function file_name(base, n) {
  if (n === 1) return base;
  const m = /^(.*?)(\.wav)?$/i.exec(base);
  return `${m[1]}.${n}${m[2] || '.wav'}`;
}

const args = parse_args(process.argv.slice(2));
const code = parse_pairing_code(args.rest[0]);
if (!code.ok) usage(code.message);
const out_base = args.rest[1];

const totals = { frames: 0, seconds: 0, packets: 0, audio_packets: 0, keepalives: 0, rates: [], files: [], outcome: '' };
// What the user reads: not with --quiet, nor where the summary is JSON.
const say = (text) => { if (!args.quiet && !args.json) console.log(text); };
const progress_on = Boolean(process.stderr.isTTY) && !args.quiet && !args.json;
let progress_shown = false;

function show_progress() {
  if (!progress_on) return;
  const limit = args.seconds !== Infinity ? ` of ${args.seconds} s` : '';
  process.stderr.write(`\r  ${totals.seconds.toFixed(1)} s${limit} received, ${totals.rates[totals.rates.length - 1] || '–'} Hz, file ${totals.files.length || '–'}\x1b[K`);
  progress_shown = true;
}
const progress_timer = setInterval(show_progress, 250);
progress_timer.unref();
let wav = null;
let finished = false;

function file_for(rate) {
  if (wav && wav.rate === rate) return wav;
  if (wav && wav.frames === 0) { wav.set_rate(rate); totals.files[totals.files.length - 1].rate = rate; return wav; }
  if (wav) wav.close();
  const name = file_name(out_base, totals.files.length + 1);
  wav = new WavFile(name, rate);
  totals.files.push({ path: name, rate, frames: 0 });
  return wav;
}

function finish(outcome, status) {
  if (finished) return;
  finished = true;
  clearInterval(progress_timer);
  if (progress_shown) process.stderr.write('\r\x1b[K');
  totals.outcome = outcome;
  totals.seconds = Math.round(totals.seconds * 1e6) / 1e6;
  if (wav) wav.close();
  if (args.json) console.log(JSON.stringify(totals));
  else if (status !== 0 && args.quiet) console.error(outcome);
  else if (!args.quiet) {
    console.log(`${outcome}`);
    console.log(`frames ${totals.frames}, packets ${totals.packets} (audio ${totals.audio_packets}, keep-alives ${totals.keepalives}), rates ${totals.rates.join(', ') || 'none'} Hz`);
    for (const f of totals.files) console.log(`  ${f.path}: ${f.frames} frames at ${f.rate} Hz`);
  }
  process.exitCode = status;
  if (ws.readyState === WebSocket.OPEN) ws.close(1000);
  setTimeout(() => process.exit(status), 200).unref();
}

const ws = new WebSocket(BRIDGE_URL + code.code, { maxPayload: 1 << 20, perMessageDeflate: false });
let opened = false;

ws.on('open', () => {
  opened = true;
  say(`connected to ${BRIDGE_URL}${code.code}`);
});

ws.on('unexpected-response', (req, res) => {
  finish(`refused (HTTP ${res.statusCode}): the code is wrong or has expired, or no pairing is active`, 2);
  req.destroy();
});

ws.on('message', (data, is_binary) => {
  if (finished) return;
  if (!is_binary) { finish('stopped: the plug-in sent a text message', 3); return; }
  const p = parse_audio_packet(data);
  if (!p.ok) { finish(`stopped: a message of ${p.length} bytes is not an audio packet (${p.reason})`, 3); return; }
  totals.packets++;
  if (p.rate !== 0 && totals.rates[totals.rates.length - 1] !== p.rate) totals.rates.push(p.rate);
  if (p.frames === 0) { totals.keepalives++; return; }
  totals.audio_packets++;
  if (p.rate === 0) { finish('stopped: audio with a sample rate of 0 Hz cannot be stored', 3); return; }
  // The stream time still wanted, in this packet's frames (rounded up: never short of the limit).
  const by_time = args.seconds === Infinity ? Infinity : Math.ceil((args.seconds - totals.seconds) * p.rate - 1e-6);
  const take = Math.max(0, Math.min(p.frames, args.frames - totals.frames, by_time));
  const file = file_for(p.rate);
  file.append(p.samples.subarray(0, take * 2));
  totals.files[totals.files.length - 1].frames = file.frames;
  totals.frames += take;
  totals.seconds += take / p.rate;
  if (totals.frames >= args.frames) finish(`recorded ${args.frames} frames`, 0);
  else if (take === by_time) finish(`recorded ${args.seconds} s of audio`, 0);
});

ws.on('close', (code_) => {
  if (!opened) return;
  if (code_ === 1006) finish('the connection broke off without a close frame', 3);
  else finish(`closed by the plug-in${code_ !== 1005 ? ` (close code ${code_})` : ''}`, 0);
});

ws.on('error', (e) => {
  if (!opened) finish(`no plug-in is listening on 127.0.0.1:39741 (${e.code || e.message})`, 2);
  else finish(`the connection broke off (${e.code || e.message})`, 3);
});

for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => finish(`interrupted by ${sig}`, 0));
