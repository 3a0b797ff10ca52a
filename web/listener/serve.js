#!/usr/bin/env node
// The listener page's own server, run by scripts/share-server.sh beside the media server: serves
// the listener page, built into one file at start, at "/" and nothing else. Listeners come from
// anywhere, so there is no Host check here; the page holds no secret.
//   serve.js --listen ADDR --port N
//   serve.js --probe ADDR PORT... (exit 1 with a message naming the first port that is taken)
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundle_listener } from './bundle.mjs';

// Resolves null when ADDR:PORT can be bound now, else the error's code.
function port_taken(host, port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', (e) => resolve(e.code || 'error'));
    s.listen({ host, port, exclusive: true }, () => s.close(() => resolve(null)));
  });
}

export async function probe(host, ports) {
  for (const port of ports) {
    const why = await port_taken(host, port);
    if (why === 'EADDRINUSE') return `port ${port} on ${host} is taken by another program (is a sharing server already running?)`;
    if (why === 'EADDRNOTAVAIL') return `${host} is not an address of this machine`;
    if (why === 'EACCES') return `port ${port} needs more rights than this user has`;
    if (why) return `cannot listen on ${host}:${port} (${why})`;
  }
  return null;
}

const HEADERS = {
  'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer',
  'Content-Type': 'text/html; charset=utf-8',
};

// Resolves to {server, url} once it listens.
export async function start_listener_server(host = '127.0.0.1', port = 8189) {
  const html = await bundle_listener();
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://x');
      if (req.method !== 'GET' && req.method !== 'HEAD') { res.writeHead(405).end(); return; }
      if (url.pathname !== '/' && url.pathname !== '/index.html') { res.writeHead(404).end(); return; }
      res.writeHead(200, HEADERS).end(req.method === 'HEAD' ? undefined : html);
    });
    server.once('error', reject);
    server.listen(port, host, () => {
      const a = server.address();
      resolve({ server, port: a.port, url: `http://${host.includes(':') ? `[${host}]` : host}:${a.port}/` });
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const argv = process.argv.slice(2);
  if (argv[0] === '--probe') {
    const why = await probe(argv[1], argv.slice(2).map(Number));
    if (why) { console.error(`share-server: ${why}`); process.exit(1); }
    process.exit(0);
  }
  const opt = (name, dflt) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : dflt; };
  const host = opt('--listen', '127.0.0.1'), port = Number(opt('--port', 8189));
  try {
    await start_listener_server(host, port);
  } catch (e) {
    console.error(`share-server: cannot serve the listener page on ${host}:${port}: ${e.code || e.message}`);
    process.exit(1);
  }
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
}
