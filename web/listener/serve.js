#!/usr/bin/env node
// The listener page's own server, run by scripts/share-server.sh beside the media server: serves
// the listener page, built into one file at start, at "/". Listeners come from anywhere, so there
// is no Host check here; the page holds no secret. Given the sharing key, it also pairs receiver
// pages on this computer (pairing.js): POST /pair with the code it shows answers with the key.
//   serve.js --listen ADDR --port N [--key-file FILE]
//   serve.js --probe ADDR PORT... (exit 1 with a message naming the first port that is taken)
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundle_listener } from './bundle.mjs';
import { Pairing, from_this_machine } from './pairing.js';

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

// The receiver page asks from wherever it was opened (a file, the plug-in's address), with a
// plain text body, which needs no preflight.
const PAIR_HEADERS = { 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain; charset=utf-8' };
const PAIR_BODY_LIMIT = 64;

function pair(pairing, req, res) {
  if (!pairing) { res.writeHead(404, PAIR_HEADERS).end(); return; }
  if (!from_this_machine(req.socket.localAddress, req.socket.remoteAddress)) {
    res.writeHead(403, PAIR_HEADERS).end('pairing works only from this computer');
    return;
  }
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (d) => {
    body += d;
    if (body.length > PAIR_BODY_LIMIT && !res.headersSent) {
      res.on('finish', () => req.destroy());
      res.writeHead(413, { ...PAIR_HEADERS, Connection: 'close' }).end();
    }
  });
  req.on('end', () => {
    if (res.headersSent) return;
    const key = pairing.claim(body.trim());
    if (key) res.writeHead(200, PAIR_HEADERS).end(key);
    else res.writeHead(403, PAIR_HEADERS).end('wrong pairing code');
  });
}

// Resolves to {server, url, pairing} once it listens. With `key`, receiver pages on this computer
// can pair; `show(code)` is told each pairing code.
export async function start_listener_server(host = '127.0.0.1', port = 8189, { key = '', show = () => {} } = {}) {
  const html = await bundle_listener();
  const pairing = key ? new Pairing(key, show) : null;
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://x');
      if (url.pathname === '/pair' && req.method === 'POST') { pair(pairing, req, res); return; }
      if (url.pathname === '/pair' && req.method === 'OPTIONS') {
        // A browser's preflight, for one that asks before reaching a local address.
        res.writeHead(204, { ...PAIR_HEADERS, 'Access-Control-Allow-Methods': 'POST', 'Access-Control-Allow-Headers': 'Content-Type',
          'Access-Control-Allow-Private-Network': 'true' }).end();
        return;
      }
      if (req.method !== 'GET' && req.method !== 'HEAD') { res.writeHead(405).end(); return; }
      if (url.pathname !== '/' && url.pathname !== '/index.html') { res.writeHead(404).end(); return; }
      res.writeHead(200, HEADERS).end(req.method === 'HEAD' ? undefined : html);
    });
    server.once('error', reject);
    server.listen(port, host, () => {
      const a = server.address();
      resolve({ server, port: a.port, pairing, url: `http://${host.includes(':') ? `[${host}]` : host}:${a.port}/` });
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
  const key_file = opt('--key-file', '');
  const key = key_file ? fs.readFileSync(key_file, 'utf8').trim() : '';
  const show = (code) => console.log(`share-server: to pair a receiver page on this computer, type ${code.slice(0, 4)} ${code.slice(4)} into its Share panel and press Pair`);
  try {
    await start_listener_server(host, port, { key, show });
  } catch (e) {
    console.error(`share-server: cannot serve the listener page on ${host}:${port}: ${e.code || e.message}`);
    process.exit(1);
  }
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
}
