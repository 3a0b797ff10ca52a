// The page bundler (tools/page_bundle) against small fixture pages: what it inlines, and the pages
// it must refuse rather than emit a file that breaks or still loads something from its folder.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bundle_page } from '../../tools/page_bundle/bundle.mjs';

const INDEX = `<!doctype html><html><head>
<meta http-equiv="Content-Security-Policy" content="default-src 'self'">
<link rel="stylesheet" href="style.css">
</head><body><p id="x">x</p>
<script type="module" src="app.js"></script>
</body></html>`;

function fixture(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zuzi-page-'));
  const all = {
    'index.html': INDEX, 'style.css': 'p { color: red; }\n',
    'app.js': "import { word } from './word.js';\ndocument.getElementById('x').textContent = word;\n",
    'word.js': "export const word = 'from a module';\n",
    'player-worklet.js': "import { n } from './word2.js';\nregisterProcessor('p' + n, class extends AudioWorkletProcessor { process() { return true; } });\n",
    'word2.js': 'export const n = 1;\n',
    ...files,
  };
  for (const [name, text] of Object.entries(all)) if (text !== null) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

test('a page with modules becomes one file: style, worklet text and app inlined, imports resolved', async () => {
  const html = await bundle_page(fixture({}));
  assert.match(html, /<style>\np \{ color: red; \}\n<\/style>/);
  const worklet = /<script type="text\/plain" id="zuzi-worklet-source">([\s\S]*?)<\/script>/.exec(html)[1];
  assert.match(worklet, /registerProcessor\("p" \+ n/);
  assert.doesNotMatch(worklet, /import /);
  const app = /<script type="module">([\s\S]*?)<\/script>/.exec(html)[1];
  assert.match(app, /"from a module"/);
  assert.doesNotMatch(app, /import /);
  assert.doesNotMatch(html, /src="|href="(?!data:)/);
  assert.match(html, /script-src 'sha256-[A-Za-z0-9+/=]+' blob: data:; style-src 'sha256-/);
});

test('a closing script tag in a string of the app is escaped, not left to end the element', async () => {
  const html = await bundle_page(fixture({ 'word.js': "export const word = 'a </script> b';\n" }));
  const app = /<script type="module">([\s\S]*?)<\/script>/.exec(html)[1];
  assert.match(app, /a <\\\/script> b/);
  assert.match(html, /<\/script>\n<\/body>/);
});

const REFUSED = [
  ['a closing style tag in the style sheet', { 'style.css': 'p { color: red; } /* </style> */\n' }, /style\.css: contains/],
  ['no app script element', { 'index.html': INDEX.replace('<script type="module" src="app.js"></script>', '') }, /exactly one app script/],
  ['two style sheet links', { 'index.html': INDEX.replace('</head>', '<link rel="stylesheet" href="style.css"></head>') }, /exactly one style sheet/],
  ['another file still referenced', { 'index.html': INDEX.replace('<p id="x">', '<img src="logo.png"><p id="x">') }, /a file reference is left/],
  ['no content security policy to rewrite', { 'index.html': INDEX.replace(/<meta[^>]*>/, '') }, /content security policy/],
  ['a missing module', { 'word.js': null }, /word\.js/],
];
for (const [what, files, error] of REFUSED) {
  test(`refused: ${what}`, async () => {
    await assert.rejects(bundle_page(fixture(files)), error);
  });
}
