// Sees and clicks the plug-in's editor as a user would, under X: finds the test host's window,
// captures the editor's own X window, reads words and the pairing code with OCR, clicks with the
// X mouse. For the end-to-end test and the demo; never talks to the plug-in any other way.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function wait_for(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await sleep(50);
  }
}

export class EditorScreen {
  constructor(shots) {
    this.shots = shots;
    fs.mkdirSync(shots, { recursive: true });
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-screen-'));
    this.win = null;
  }

  // The host's top-level window (where clicks land) and the editor's drawing window (where its
  // pixels are: under Xvfb the child's drawing stays off-screen).
  find() {
    const tree = run('xwininfo', ['-root', '-tree']);
    const top = /0x[0-9a-f]+ "Vantri Zuzi test host": \([^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(tree);
    const drawn = [...tree.matchAll(/(0x[0-9a-f]+) \(has no name\): \(\)\s+360x240\+/g)].map((m) => m[1]);
    this.win = top && drawn.length ? { x: +top[3], y: +top[4], drawn: drawn[0] } : null;
    return this.win;
  }

  shot(name) {
    const file = path.join(this.shots, name);
    run('import', ['-window', this.win.drawn, file]);
    return file;
  }

  words(file, lang, whitelist) {
    const big = path.join(this.tmp, 'ocr.png');
    run('convert', [file, '-resize', '300%', '-colorspace', 'Gray', '-negate', big]);
    const args = [big, '-', '-l', lang, '--psm', '6'];
    if (whitelist) args.push('-c', `tessedit_char_whitelist=${whitelist}`);
    return run('tesseract', [...args, 'tsv']).split('\n').slice(1).map((l) => l.split('\t'))
      .filter((c) => c.length >= 12 && c[11].trim())
      .map((c) => ({ x: +c[6] / 3, y: +c[7] / 3, w: +c[8] / 3, h: +c[9] / 3, text: c[11].trim() }));
  }

  text(name, lang = 'rus') { return this.words(this.shot(name), lang).map((w) => w.text).join(' '); }

  // The code as shown, "1234 5678", or null.
  code(name) {
    const text = this.words(this.shot(name), 'eng', '0123456789 ').map((w) => w.text).join(' ');
    const m = /(?<!\d)(\d{4}) (\d{4})(?!\d)/.exec(text);
    return m ? `${m[1]} ${m[2]}` : null;
  }

  // Clicks the centre of the first word containing `word` (a press, 0.1 s, a release).
  async click_word(word, name) {
    const hit = await wait_for(() => this.words(this.shot(name), 'rus').find((w) => w.text.includes(word)), 3000);
    if (!hit) return false;
    const x = Math.round(this.win.x + hit.x + hit.w / 2), y = Math.round(this.win.y + hit.y + hit.h / 2);
    run('xdotool', ['mousemove', String(x), String(y)]);
    await sleep(50);
    run('xdotool', ['mousedown', '1', 'sleep', '0.1', 'mouseup', '1']);
    run('xdotool', ['mousemove', '0', '0']);
    return true;
  }

  // Presses "Получить код" and reads the new code off the screen; null if either fails.
  async new_code(name) {
    if (!(await this.click_word('Получить', `${name}-before.png`))) return null;
    return wait_for(() => this.code(`${name}.png`), 3000);
  }

  close_host() {
    try { run('xdotool', ['search', '--name', 'Vantri Zuzi test host', 'key', 'alt+F4']); } catch { /* gone */ }
  }
}
