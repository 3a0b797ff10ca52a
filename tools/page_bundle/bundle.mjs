// Builds the receiver page as one self-contained HTML file that works opened straight from disk:
// the style sheet, the app (bundled with its modules) and the audio worklet (bundled on its own,
// carried as text for the page to load from a Blob URL) are inlined, and the favicon becomes a
// data: URL. The page's content security policy is rewritten to admit exactly these inline parts
// by hash rather than anything inline. Usage: node tools/page_bundle/bundle.mjs OUT.html [PAGE_DIR]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');

async function bundle_js(entry) {
  const r = await esbuild.build({
    entryPoints: [entry], bundle: true, format: 'esm', write: false, platform: 'browser',
    target: 'es2022', charset: 'utf8', legalComments: 'none', logLevel: 'silent',
  });
  return r.outputFiles[0].text;
}

// A literal "</script" (or "</style") or "<!--" ends or confuses the element that carries the code.
function check_inlinable(name, text) {
  for (const bad of ['</script', '</style', '<!--']) {
    if (text.toLowerCase().includes(bad)) throw new Error(`${name}: contains "${bad}", cannot be inlined`);
  }
  return text;
}

const sha256 = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

function replace_once(html, pattern, replacement, what) {
  const found = html.match(pattern);
  if (!found || html.match(new RegExp(pattern.source, 'g')).length !== 1) {
    throw new Error(`index.html: expected exactly one ${what}`);
  }
  return html.replace(pattern, () => replacement);
}

export async function bundle_page(page_dir = path.join(ROOT, 'web/page')) {
  let html = fs.readFileSync(path.join(page_dir, 'index.html'), 'utf8');
  const css = check_inlinable('style.css', fs.readFileSync(path.join(page_dir, 'style.css'), 'utf8'));
  const app = check_inlinable('app.js', await bundle_js(path.join(page_dir, 'app.js')));
  const worklet = check_inlinable('player-worklet.js', await bundle_js(path.join(page_dir, 'player-worklet.js')));
  const icon_file = path.join(page_dir, 'favicon.svg');

  const style_el = `<style>\n${css}</style>`;
  const app_el = `<script type="module">\n${app}</script>`;
  const worklet_el = `<script type="text/plain" id="zuzi-worklet-source">\n${worklet}</script>`;
  const csp = [
    "default-src 'none'",
    `script-src ${sha256(`\n${app}`)} blob: data:`,
    `style-src ${sha256(`\n${css}`)}`,
    'connect-src ws://127.0.0.1:39741 ws: wss: http://127.0.0.1:*',
    'img-src data:',
  ].join('; ');

  html = replace_once(html, /<meta http-equiv="Content-Security-Policy" content="[^"]*">/,
    `<meta http-equiv="Content-Security-Policy" content="${csp}">`, 'content security policy');
  html = replace_once(html, /<link rel="stylesheet" href="style\.css">/, style_el, 'style sheet link');
  if (fs.existsSync(icon_file)) {
    const icon = fs.readFileSync(icon_file).toString('base64');
    html = replace_once(html, /<link rel="icon" href="favicon\.svg"[^>]*>/,
      `<link rel="icon" href="data:image/svg+xml;base64,${icon}" type="image/svg+xml">`, 'icon link');
  }
  html = replace_once(html, /<script type="module" src="app\.js"><\/script>/,
    `${worklet_el}\n${app_el}`, 'app script');
  if (/\b(src|href)="(?!data:|#|https?:)[^"]+"/.test(html)) throw new Error('index.html: a file reference is left');
  return html;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [out, page_dir] = process.argv.slice(2);
  if (!out) { console.error('usage: bundle.mjs OUT.html [PAGE_DIR]'); process.exit(2); }
  const html = await bundle_page(page_dir ? path.resolve(page_dir) : undefined);
  fs.writeFileSync(out, html);
}
