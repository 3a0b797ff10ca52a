#!/usr/bin/env node
// The demo's automatic half: presses "Получить код" in the editor the demo opened, reads the
// code off the screen, then either prints the receiver page's address with the code filled in
// (--page) or records ten seconds with the recorder and prints what arrived (--record).
// usage: demo-web.mjs --page PAGE_URL | --record SECONDS WAV_FILE
import { spawn } from 'node:child_process';
import path from 'node:path';
import os from 'node:os';
import { fileURLToPath } from 'node:url';
import { EditorScreen, wait_for } from '../tests/support/editor_screen.js';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const [mode, a, b] = process.argv.slice(2);
const screen = new EditorScreen(path.join(os.tmpdir(), `zuzi-demo-${process.pid}`));
if (!(await wait_for(() => screen.find(), 30000))) {
  console.error('demo: the editor window did not appear');
  process.exit(1);
}
await new Promise((r) => setTimeout(r, 500));
const code = await screen.new_code('code');
if (!code) {
  console.error('demo: could not press "Получить код" or read the code off the editor');
  process.exit(1);
}
console.log(`demo: the editor shows the code ${code}`);
if (mode === '--page') {
  console.log(`demo: open ${a}?code=${code.replace(' ', '')} in Chromium, Firefox or Edge`);
  process.exit(0);
}
const seconds = a, wav = b;
console.log(`demo: recording ${seconds} s into ${wav}`);
const rec = spawn(process.execPath, [path.join(ROOT, 'tools/recorder/record.js'), code.replace(' ', ''), wav, '--seconds', seconds],
  { stdio: 'inherit' });
rec.on('close', (status) => {
  screen.close_host();
  process.exit(status ?? 1);
});
