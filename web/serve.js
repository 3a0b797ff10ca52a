#!/usr/bin/env node
// Serves the receiver page from 127.0.0.1 (browsers let such a page reach the plug-in without
// asking) and answers whether anything listens on the plug-in's port. Never binds another
// address, never serves a file outside web/page/, never proxies the stream.
import http from 'node:http';
import net from 'node:net';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DEFAULT_PAGE_PORT = 39740;
const BRIDGE_PORT = 39741;
const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'page');
const TYPES = { '.svg': 'image/svg+xml', '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

// Resolves true when a TCP connection to the plug-in's port succeeds; closes it at once, which
// the plug-in takes as a failed handshake and forgets.
function bridge_listening() {
  return new Promise((resolve) => {
    const sock = net.connect({ host: '127.0.0.1', port: BRIDGE_PORT });
    const done = (v) => { sock.destroy(); resolve(v); };
    sock.setTimeout(500, () => done(false));
    sock.once('connect', () => done(true));
    sock.once('error', () => done(false));
  });
}

async function handle(req, res, port, root) {
  // Only the names this server is reached by on this machine; refuses rebinding tricks.
  const host = req.headers.host || '';
  if (host !== `127.0.0.1:${port}` && host !== `localhost:${port}`) { res.writeHead(403).end(); return; }
  if (req.method !== 'GET' && req.method !== 'HEAD') { res.writeHead(405).end(); return; }
  const url = new URL(req.url, 'http://127.0.0.1');
  const headers = { 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' };
  if (url.pathname === '/bridge-status') {
    const body = JSON.stringify({ listening: await bridge_listening() });
    res.writeHead(200, { ...headers, 'Content-Type': 'application/json' }).end(body);
    return;
  }
  if (url.pathname === '/listener') { // the listener page of a share, built as share-server.sh serves it
    const { bundle_listener } = await import('./listener/bundle.mjs');
    res.writeHead(200, { ...headers, 'Content-Type': TYPES['.html'] }).end(await bundle_listener());
    return;
  }
  const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
  const type = TYPES[path.extname(name)];
  if (!/^[a-z0-9_-]+\.[a-z]+$/.test(name) || !type) { res.writeHead(404).end(); return; }
  try {
    const body = await fs.readFile(path.join(root, name));
    res.writeHead(200, { ...headers, 'Content-Type': type });
    res.end(req.method === 'HEAD' ? undefined : body);
  } catch {
    res.writeHead(404).end();
  }
}

// Starts the server; resolves to {server, port, url} once it listens. `root` serves another copy
// of the page's folder (tests of a rewritten page).
export function start_page_server(port = DEFAULT_PAGE_PORT, root = ROOT) {
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      handle(req, res, server.address().port, root).catch(() => { if (!res.headersSent) res.writeHead(500); res.end(); });
    });
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const actual = server.address().port;
      resolve({ server, port: actual, url: `http://127.0.0.1:${actual}/` });
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const i = process.argv.indexOf('--port');
  const port = i > 0 ? Number(process.argv[i + 1]) : DEFAULT_PAGE_PORT;
  start_page_server(port).then(({ url }) => {
    console.log(`receiver page: ${url}`);
  }, (e) => {
    console.error(`cannot serve the page on 127.0.0.1:${port}: ${e.code || e.message}`);
    process.exit(1);
  });
}
