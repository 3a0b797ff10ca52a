#!/usr/bin/env node
// Opens the receiver page in headless Chromium at a desktop size in the light scheme, waits until
// it plays a stream with every figure filled in and its loudness graph has a stretch to show, and
// captures it; with NARROW.png, the same page again 360 px wide in the dark scheme. Then it touches
// READY and keeps the page on air until SIGTERM, so the caller can capture the plug-in's window of
// the same pairing.
// Usage: page_shot.js URL OUT.png READY [NARROW.png]
import fs from 'node:fs/promises';
import { chromium } from 'playwright-core';
import { chromium_options } from '../../scripts/tools_env.js';

const [url, out, ready, narrow] = process.argv.slice(2);
if (!ready) {
  console.error('usage: page_shot.js URL OUT.png READY [NARROW.png]');
  process.exit(2);
}
// Room for a busy machine; reaching it means the page never got there.
const GIVE_UP_MS = 30000;
// Seconds on air before the pictures, so that the loudness graph shows a line.
const ON_AIR_S = 20;

// A picture of the page playing, not of the prompt browsers show before a click.
const browser = await chromium.launch(chromium_options(['--autoplay-policy=no-user-gesture-required']));
let stopping = false;
const stop = async (status) => {
  if (stopping) return;
  stopping = true;
  await browser.close().catch(() => {});
  process.exit(status);
};
process.on('SIGTERM', () => stop(0));
process.on('SIGINT', () => stop(0));

try {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 }, colorScheme: 'light' });
  const page = await context.newPage();
  await page.goto(url);
  const state = () => page.evaluate(() => window.zuzi && window.zuzi.status());
  try {
    await page.waitForFunction(() => window.zuzi && window.zuzi.status().state === 'on_air', null, { timeout: GIVE_UP_MS });
    // Short-term loudness needs 3 s of stream: once it reads, so does every other figure.
    await page.waitForFunction(() => document.getElementById('lufs-s').textContent !== '–', null, { timeout: GIVE_UP_MS });
    await page.waitForFunction((s) => parseFloat(document.getElementById('elapsed').textContent) >= s || /min/.test(document.getElementById('elapsed').textContent),
      ON_AIR_S, { timeout: GIVE_UP_MS + ON_AIR_S * 1000 });
  } catch {
    throw new Error(`the page did not play: it shows ${JSON.stringify(await state())}`);
  }
  await page.mouse.move(0, 0);
  // Two display frames: the plots are drawn in them.
  const drawn = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await drawn();
  await page.screenshot({ path: out, fullPage: true });
  if (narrow) {
    await page.setViewportSize({ width: 360, height: 740 });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(300);
    await drawn();
    await page.screenshot({ path: narrow, fullPage: true });
  }
  await fs.writeFile(ready, 'on air\n');
} catch (e) {
  console.error(`page_shot: ${e.message}`);
  await stop(1);
}
