// Pairing a receiver page with the sharing server on its own computer: the server shows an
// eight-digit code, the page sends it back once and gets the sharing key. A code works once; a
// few wrong tries replace it, so guessing gets nowhere. Only a peer on this machine may ask.
import crypto from 'node:crypto';

export const TRIES_PER_CODE = 5;

export class Pairing {
  // `key` is the sharing key; `show(code)` tells the person at the server each new code.
  constructor(key, show) {
    this.key = key;
    this.show = show;
    this.renew();
  }

  renew() {
    this.code = String(crypto.randomInt(0, 1e8)).padStart(8, '0');
    this.wrong = 0;
    this.show(this.code);
  }

  // The key for the right code (which is then used up), else null.
  claim(typed) {
    const digits = String(typed).replace(/\s+/g, '');
    const right = /^[0-9]{8}$/.test(digits) && crypto.timingSafeEqual(Buffer.from(digits), Buffer.from(this.code));
    if (right) {
      this.renew();
      return this.key;
    }
    if (++this.wrong >= TRIES_PER_CODE) this.renew();
    return null;
  }
}

// True when a connection comes from this machine: the loopback, or one of its own addresses.
export function from_this_machine(local_address, remote_address) {
  const plain = (a) => String(a || '').replace(/^::ffff:/, '');
  const remote = plain(remote_address);
  return remote === '::1' || /^127\./.test(remote) || (remote !== '' && remote === plain(local_address));
}
