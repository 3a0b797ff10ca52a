// Pairing a receiver page with the sharing server on its computer: a code works once, guessing
// gets nowhere, and only this machine may ask. The HTTP side on an ephemeral loopback port.
import test from 'node:test';
import assert from 'node:assert/strict';
import { Pairing, TRIES_PER_CODE, from_this_machine } from '../../web/listener/pairing.js';
import { start_listener_server } from '../../web/listener/serve.js';

const KEY = 'k3y-of-the-server-0123456789abcdefghijklmno';

test('a code buys the key once; a new code is shown then, and after a few wrong tries', () => {
  const shown = [];
  const p = new Pairing(KEY, (c) => shown.push(c));
  assert.match(shown[0], /^[0-9]{8}$/);
  const first = shown[0];
  const wrong = first === '00000000' ? '00000001' : '00000000';
  for (const typed of [wrong, '1234567', '123456789', 'abcdefgh', '']) assert.equal(p.claim(typed), null, `"${typed}"`);
  assert.equal(shown.length, 2, `${TRIES_PER_CODE} wrong tries replace the code`);
  assert.equal(p.claim(first), null, 'the replaced code no longer works');
  const second = shown[1];
  assert.equal(p.claim(`${second.slice(0, 4)} ${second.slice(4)}`), KEY, 'typed with a space, as the code is shown');
  assert.equal(shown.length, 3);
  assert.equal(p.claim(second), null, 'used up');
});

test('only this machine may pair: the loopback, or its own address', () => {
  const cases = [
    // local address of the connection, peer's address, allowed
    ['127.0.0.1', '127.0.0.1', true],
    ['10.0.0.5', '127.0.0.2', true],
    ['::1', '::1', true],
    ['::ffff:127.0.0.1', '::ffff:127.0.0.1', true],
    ['192.168.1.20', '192.168.1.20', true],
    ['::ffff:192.168.1.20', '192.168.1.20', true],
    ['192.168.1.20', '192.168.1.30', false],
    ['10.77.0.1', '10.77.0.2', false],
    ['', '', false],
    [undefined, undefined, false],
  ];
  for (const [local, remote, allowed] of cases) assert.equal(from_this_machine(local, remote), allowed, `${local} <- ${remote}`);
});

test('POST /pair: the key for the code, refusals for the rest, no pairing without a key', async () => {
  const shown = [];
  const served = await start_listener_server('127.0.0.1', 0, { key: KEY, show: (c) => shown.push(c) });
  const bare = await start_listener_server('127.0.0.1', 0);
  try {
    const post = (body, url = `${served.url}pair`) => fetch(url, { method: 'POST', body });
    const refused = await post('not a code');
    assert.equal(refused.status, 403);
    assert.equal(await refused.text(), 'wrong pairing code');
    const paired = await post(shown.at(-1));
    assert.equal(paired.status, 200);
    assert.equal(paired.headers.get('access-control-allow-origin'), '*', 'a page opened from a file may read the answer');
    assert.equal(paired.headers.get('cache-control'), 'no-store');
    assert.equal(await paired.text(), KEY);
    assert.equal((await post('1'.repeat(1000))).status, 413);
    assert.equal((await fetch(`${served.url}pair`, { method: 'OPTIONS' })).status, 204);
    assert.equal((await fetch(`${served.url}pair`)).status, 404, 'nothing to GET there');
    assert.equal((await post(shown.at(-1), `${bare.url}pair`)).status, 404, 'a server given no key pairs nobody');
  } finally {
    served.server.close();
    bare.server.close();
  }
});
