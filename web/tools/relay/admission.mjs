// Who may use the relay. Other accounts on the same computer reach
// 127.0.0.1 too, and Host and Origin checks stop browsers, not programs: at
// start the relay makes a secret, given out once in the printed address
// ("/?key=..."), and a key that signs the cookie a visit to that address
// gives each browser. Both change at every start. The relay's own page is
// further told apart from other pages in the same browser by its Host,
// Origin and X-ORVEX-Client headers.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { Refusal } from './refusal.mjs';

const COOKIE = 'orvex_relay';
const KEY_PARAMETER = 'key';

/** @typedef {import('node:http').IncomingMessage} Request */
/** The request target as its raw path, decoded path and query. @typedef {{ raw: string, path: string, query: URLSearchParams }} Target */
/**
 * Who sent a request: the visit to the printed address (with the cookie to
 * give a browser that has none), a browser this run of the relay admitted,
 * or anyone else.
 * @typedef {{ kind: 'entry', cookie: string | null } | { kind: 'browser', id: string } | { kind: 'stranger' }} Caller
 */

/** @param {string} text */
const digest = (text) => createHash('sha256').update(text).digest();

export function createAdmission() {
  const secret = randomBytes(32).toString('base64url');
  const secretDigest = digest(secret);
  const cookieKey = randomBytes(32);

  const signed = (/** @type {string} */ id) => createHmac('sha256', cookieKey).update(id).digest();

  // The browser's id, when its cookie was given by this run of the relay.
  /** @param {Request} request */
  const browserId = (request) => {
    const match = /(?:^|;\s*)orvex_relay=([0-9a-f]{64})\.([0-9a-f]{64})(?:;|$)/.exec(request.headers.cookie ?? '');
    const id = match?.[1];
    const mac = match?.[2];
    if (id === undefined || mac === undefined) return null;
    return timingSafeEqual(Buffer.from(mac, 'hex'), signed(id)) ? id : null;
  };

  const isSecret = (/** @type {string} */ given) => timingSafeEqual(digest(given), secretDigest);

  const newCookie = () => {
    const id = randomBytes(32).toString('hex');
    return `${COOKIE}=${id}.${signed(id).toString('hex')}; Path=/; HttpOnly; SameSite=Strict`;
  };

  return {
    // The one place the secret is given out: the address of the relay on
    // `port` that carries it.
    /** @param {number} port */
    entryUrl: (port) => `http://127.0.0.1:${port}/?${KEY_PARAMETER}=${secret}`,

    // A page read of "/" that gives a key is the visit to the printed
    // address; anything else needs this run's cookie.
    /** @param {Request} request @param {Target} target @returns {Caller} */
    caller(request, target) {
      const isPageRead = request.method === 'GET' || request.method === 'HEAD';
      const given = target.query.get(KEY_PARAMETER);
      if (isPageRead && target.raw === '/' && given !== null) {
        if (!isSecret(given)) return { kind: 'stranger' };
        // A browser that has a cookie keeps it, and its session.
        return { kind: 'entry', cookie: browserId(request) === null ? newCookie() : null };
      }
      const id = browserId(request);
      return id === null ? { kind: 'stranger' } : { kind: 'browser', id };
    },

    // Refuses a request to the inventory that does not come from the
    // relay's own page at `address` (host and port).
    /** @param {Request} request @param {string} address */
    checkPage(request, address) {
      if (request.headers['x-orvex-client'] !== 'local') throw new Refusal(403, 'Requests must come from the QUARNO ORVEX page.');
      if (request.headers.host !== address) throw new Refusal(403, 'Requests must be addressed to this relay.');
      if (request.headers.origin !== `http://${address}`) throw new Refusal(403, 'Requests must come from this relay\'s own page.');
    },
  };
}
