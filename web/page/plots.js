// The page's two plots on canvas, with no library: the spectrum with a frequency axis in Hz and a
// level axis in dB, and the short-term loudness of the last minutes with the integrated value and
// the target as lines. The colours are the style sheet's, read again whenever the theme changes,
// so both plots follow the light or dark scheme like the rest of the page.

export const SPECTRUM_FLOOR_DB = -100;
export const GRAPH_FLOOR_LUFS = -50;
// The graph's time span grows with the session up to five minutes: [span s, tick every s, unit].
const GRAPH_SPANS = [[60, 15, 's'], [120, 30, 's'], [300, 60, 'min']];
export const GRAPH_SECONDS = GRAPH_SPANS[GRAPH_SPANS.length - 1][0];

const HZ_LABELS = [[20, '20'], [50, '50'], [100, '100'], [200, '200'], [500, '500'], [1000, '1k'], [2000, '2k'],
  [5000, '5k'], [10000, '10k'], [20000, '20k']];

let colours = null;
export function forget_colours() { colours = null; }
function theme() {
  if (!colours) {
    const css = getComputedStyle(document.documentElement);
    const v = (name) => css.getPropertyValue(name).trim();
    colours = { bg: v('--panel'), fg: v('--fg'), dim: v('--dim'), grid: v('--grid'), accent: v('--accent'), target: v('--target') };
  }
  return colours;
}

// The canvas's pixels follow its shown size and the screen's density; returns the context in CSS
// pixels, cleared to the theme's background.
function begin(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio)), h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const c = theme();
  g.fillStyle = c.bg;
  g.fillRect(0, 0, w / ratio, h / ratio);
  g.font = '10px system-ui, sans-serif';
  g.lineWidth = 1;
  return { g, w: w / ratio, h: h / ratio, c };
}

// The plot area inside the axes' labels.
function frame(w, h) { return { x0: 34, x1: w - 8, y0: 18, y1: h - 18 }; }

function hline(g, f, y) { g.beginPath(); g.moveTo(f.x0, Math.round(y) + 0.5); g.lineTo(f.x1, Math.round(y) + 0.5); g.stroke(); }
function vline(g, f, x) { g.beginPath(); g.moveTo(Math.round(x) + 0.5, f.y0); g.lineTo(Math.round(x) + 0.5, f.y1); g.stroke(); }

// A level axis on the left: a line and a label every `step` from `top` down to `floor`, the unit
// above it.
function level_axis(g, f, c, top, floor, step, unit) {
  const y = (v) => f.y0 + (top - v) / (top - floor) * (f.y1 - f.y0);
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  for (let v = top; v >= floor; v -= step) {
    g.strokeStyle = c.grid;
    hline(g, f, y(v));
    g.fillStyle = c.dim;
    g.fillText(v === 0 ? '0' : '−' + String(-v), f.x0 - 4, y(v));
  }
  g.textAlign = 'left';
  g.textBaseline = 'top';
  g.fillText(unit, 2, 2);
  return y;
}

// Where a frequency (Hz) and a level (dBFS) lie on the spectrum's plot of w by h CSS pixels.
export function spectrum_axes(w, h, rate) {
  const f = frame(w, h);
  const nyquist = (rate || 48000) / 2;
  const lo = Math.log(20), span = Math.log(nyquist) - lo;
  return {
    f, nyquist,
    x: (hz) => f.x0 + (Math.log(hz) - lo) / span * (f.x1 - f.x0),
    y: (db) => f.y0 + -db / -SPECTRUM_FLOOR_DB * (f.y1 - f.y0),
  };
}

// `bands` in dBFS, band i spanning edges[i] to edges[i + 1] Hz; null draws the empty axes.
export function draw_spectrum(canvas, rate, bands, edges) {
  const { g, w, h, c } = begin(canvas);
  const { f, nyquist, x } = spectrum_axes(w, h, rate);
  const y = level_axis(g, f, c, 0, SPECTRUM_FLOOR_DB, 20, 'dB');
  // A line at every 1..9 of each decade, the labelled ones stronger: 440 Hz sits just left of
  // the fifth line of its decade, 660 Hz just right of the sixth.
  g.textAlign = 'center';
  for (let decade = 10; decade < nyquist; decade *= 10) {
    for (let k = 1; k < 10; k++) {
      const hz = decade * k;
      if (hz < 20 || hz > nyquist) continue;
      g.strokeStyle = c.grid;
      g.globalAlpha = HZ_LABELS.some(([v]) => v === hz) ? 1 : 0.45;
      vline(g, f, x(hz));
    }
  }
  g.globalAlpha = 1;
  g.fillStyle = c.dim;
  for (const [hz, text] of HZ_LABELS) {
    if (hz > nyquist) break;
    const at = Math.min(f.x1 - 8, Math.max(f.x0 + 6, x(hz)));
    g.fillText(text, at, f.y1 + 4);
  }
  g.textAlign = 'left';
  g.fillText('Hz', 2, f.y1 + 4);
  if (!bands) return;
  g.fillStyle = c.accent;
  for (let i = 0; i < bands.length; i++) {
    const db = bands[i];
    if (!Number.isFinite(db) || db <= SPECTRUM_FLOOR_DB) continue;
    // Whole pixels: crisp edges in the theme's exact colour.
    const a = Math.round(x(Math.max(20, edges[i]))), b = Math.round(x(Math.min(nyquist, edges[i + 1])));
    const gap = b - a > 3 ? 1 : 0;
    const top = Math.round(y(Math.min(0, db)));
    g.fillRect(a, top, Math.max(1, b - a - gap), Math.round(f.y1) - top);
  }
}

// The short-term readings of the last GRAPH_SECONDS: {t (ms), v (LUFS or NaN for no sound)},
// held in fixed rings so a long session costs no more than a short one.
export class LoudnessHistory {
  constructor(size = 1200) {
    this.t = new Float64Array(size);
    this.v = new Float64Array(size);
    this.n = 0;
  }
  push(t, v) {
    const i = this.n++ % this.t.length;
    this.t[i] = t;
    this.v[i] = v;
  }
  last_t() { return this.n ? this.t[(this.n - 1) % this.t.length] : -Infinity; }
  first_t() { return this.n ? this.t[Math.max(0, this.n - this.t.length) % this.t.length] : Infinity; }
  // Oldest first.
  each(fn) {
    const size = this.t.length, from = Math.max(0, this.n - size);
    for (let k = from; k < this.n; k++) fn(this.t[k % size], this.v[k % size]);
  }
}

// `now` (ms) is the right edge: the present while the stream runs, its end afterwards.
export function draw_loudness(canvas, history, now, integrated, target) {
  const { g, w, h, c } = begin(canvas);
  const f = frame(w, h);
  const y = level_axis(g, f, c, 0, GRAPH_FLOOR_LUFS, 10, 'LUFS');
  const seen_s = (now - history.first_t()) / 1000;
  const [span, tick, unit] = GRAPH_SPANS.find(([s]) => seen_s <= s) || GRAPH_SPANS[GRAPH_SPANS.length - 1];
  const x = (t) => f.x1 - (now - t) / (span * 1000) * (f.x1 - f.x0);
  g.fillStyle = c.dim;
  g.textBaseline = 'top';
  for (let ago = span; ago >= 0; ago -= tick) {
    const at = x(now - ago * 1000);
    g.strokeStyle = c.grid;
    vline(g, f, at);
    g.textAlign = ago === 0 ? 'right' : ago === span ? 'left' : 'center';
    g.fillText(ago === 0 ? 'now' : `−${unit === 'min' ? ago / 60 : ago} ${unit}`, at, f.y1 + 4);
  }
  const clamp = (v) => y(Math.max(GRAPH_FLOOR_LUFS, Math.min(0, v)));
  g.strokeStyle = c.target;
  g.lineWidth = 2;
  if (Number.isFinite(target)) hline(g, f, clamp(target));
  if (Number.isFinite(integrated)) {
    g.strokeStyle = c.fg;
    g.lineWidth = 1.5;
    g.setLineDash([5, 4]);
    hline(g, f, clamp(integrated));
    g.setLineDash([]);
  }
  g.strokeStyle = c.accent;
  g.lineWidth = 2;
  g.lineJoin = 'round';
  g.beginPath();
  let pen = false;
  history.each((t, v) => {
    if (now - t > span * 1000 || !Number.isFinite(v)) { pen = false; return; }
    if (pen) g.lineTo(x(t), clamp(v));
    else { g.moveTo(x(t), clamp(v)); pen = true; }
  });
  g.stroke();
  g.lineWidth = 1;
}
