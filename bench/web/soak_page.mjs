// One listening run of the soak benchmark: opens the receiver page at URL in headless Chromium
// with the latency choice set, lets it play for MINUTES and prints one line of figures.
//   node bench/web/soak_page.mjs URL low|normal|safe MINUTES LABEL
import { chromium } from 'playwright-core';
import { chromium_options } from '../../scripts/tools_env.js';

const [url, choice, minutes, label] = process.argv.slice(2);
const browser = await chromium.launch(chromium_options(['--autoplay-policy=no-user-gesture-required']));
try {
  const context = await browser.newContext();
  await context.addInitScript((c) => localStorage.setItem('zuzi.latency', c), choice);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.zuzi && window.zuzi.status().state === 'on_air', null, { timeout: 20000 });
  const start = Date.now(), e2e = [], underrun_at = [];
  let last = null, underruns = 0;
  while (Date.now() - start < Number(minutes) * 60000) {
    await page.waitForTimeout(500);
    last = await page.evaluate(() => ({ f: window.zuzi.figures(), e2e: parseFloat(document.getElementById('e2e').textContent), state: window.zuzi.status().state,
      label: document.querySelector('#profile option:checked').textContent }));
    if (Number.isFinite(last.e2e)) e2e.push(last.e2e);
    const now = (last.f.player || {}).underruns || 0;
    // When they came: a start still settling on its aim reads differently from a steady state.
    if (now > underruns) underrun_at.push(`${((Date.now() - start) / 1000).toFixed(0)} s${now - underruns > 1 ? ` (${now - underruns})` : ''}`);
    underruns = now;
  }
  e2e.sort((a, b) => a - b);
  const q = (p) => (e2e.length ? e2e[Math.min(e2e.length - 1, Math.floor(p * e2e.length))] : NaN);
  const p = last.f.player || {};
  console.log(`${label.padEnd(8)} ${choice.padEnd(6)} underruns ${p.underruns}, skips ${p.overflows}, late packets ${last.f.late}, ` +
    `end-to-end median ${q(0.5).toFixed(1)} ms, p99 ${q(0.99).toFixed(1)} ms, target ${p.target_ms?.toFixed(0)} ms, ` +
    `${(last.f.frames / (last.f.rate || 1) / 60).toFixed(2)} min received, state ${last.state}, "${last.label}"` +
    (underrun_at.length ? `; underruns at ${underrun_at.join(', ')} after on air` : ''));
} finally {
  await browser.close();
}
