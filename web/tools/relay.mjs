// The development and test relay: serves the built page on 127.0.0.1 and
// answers its POST "/api/inventory" by running the console bridge once per
// request. The session token of each browser stays in this process's memory
// and never reaches the page.
//
//   node tools/relay.mjs --port 1421 --stockpipe ../build/stockpipe --dist dist [--data DIR]
//
// --data sets XDG_DATA_HOME for the bridge (the workspace it opens); without
// it the bridge uses this process's environment like every other program.
// Logs the method, path and status of each request, never a query or a
// body; an unexpected failure is answered 500 and its stack goes to
// standard error.
//
// Only the person who started the relay may use it: other accounts on the
// same computer reach 127.0.0.1 too, and Host and Origin checks stop
// browsers, not programs. At start the relay makes a secret and prints one
// address that carries it ("/?key=..."); a visit to that address gives the
// browser its own cookie, signed with a key made at the same start, and
// every other request without a valid cookie is refused. Both change at
// every start.
//
// A snapshot or any other answer that is not a sign-in step leaves for the
// browser as the bridge writes it: only its first bytes are read, to tell a
// success from a failure. A failure is small and read whole. Sign-in steps
// are read whole too, as they carry the session token.
//
// A request refused "AUTH_REQUIRED" because an overlapping `auth` request
// of the same browser replaced its session meanwhile is not passed on as
// such (the page would sign out): the relay applies the page's own session
// rule (src/lib/sessionRule.mjs) to each browser's session.
import { spawn } from 'node:child_process';
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { buffer } from 'node:stream/consumers';
import { parseArgs } from 'node:util';
import { MAX_REQUEST_BYTES } from '../src/lib/limits.mjs';
import { SESSION_CHANGED, answerToken, endsSession, isAuthRequired, isStaleRefusal, resendsAfterStaleRefusal } from '../src/lib/sessionRule.mjs';

// The request bodies held at once, in bytes: one maximal restore and 26 MiB
// beside it for the page's other requests. Every body is held several times
// over (bytes, text, parsed, written again) until its answer leaves.
export const BODIES_IN_FLIGHT_BYTES = 100_663_296;
const ANSWER_WAIT_MS = 240_000;
const COOKIE = 'orvex_relay';
const KEY_PARAMETER = 'key';
const OPEN_PRINTED_ADDRESS = 'Open the address that scripts/serve.sh printed.';
const BUSY = 'The relay is busy with other large requests. Try again in a moment.';
const SUCCESS_OPENING = Buffer.from('{"data":');
const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https://googleusercontent.com https://*.googleusercontent.com; connect-src 'self'";
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};
const REFUSED_PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>QUARNO ORVEX</title></head>
<body><p>${OPEN_PRINTED_ADDRESS}</p></body></html>
`;

/** @typedef {import('node:http').IncomingMessage} Request */
/** @typedef {import('node:http').ServerResponse} Response */
/** @typedef {{ raw: string, path: string, query: URLSearchParams }} Target */
/**
 * A relay listening on a loopback TCP port, so its address always has one,
 * and the address that carries its secret.
 * @typedef {Omit<import('node:http').Server, 'address'> & { address(): import('node:net').AddressInfo, entryUrl: string }} RelayServer
 */
/**
 * One run of the console bridge once the first bytes of its answer are in.
 * @typedef {object} BridgeRun
 * @property {import('node:child_process').ChildProcessByStdio<import('node:stream').Writable, import('node:stream').Readable, null>} child
 * @property {boolean} timedOut
 * @property {Promise<boolean>} ended whether the bridge ended well, in time
 * @property {Buffer} opening
 * @property {boolean} succeeded
 */
/**
 * The bridge's answer as the relay handles it: its envelope, or a success
 * still streaming from `run`; `stale` marks a refusal that a newer session
 * made.
 * @typedef {{ error?: unknown, data?: any, stale?: boolean, run?: BridgeRun }} Envelope
 */

class Refusal extends Error {
  /** @param {number} status @param {string} message */
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

/** @param {string} text */
const digest = (text) => createHash('sha256').update(text).digest();

// The request target as its raw path, decoded path and query; null for a
// target this relay cannot have served: absolute or asterisk form, a broken
// escape, a NUL.
/** @param {string} target @returns {Target | null} */
function readTarget(target) {
  if (!target.startsWith('/')) return null;
  const mark = target.indexOf('?');
  const raw = mark < 0 ? target : target.slice(0, mark);
  let path;
  try {
    path = decodeURIComponent(raw);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  return { raw, path, query: new URLSearchParams(mark < 0 ? '' : target.slice(mark + 1)) };
}

/**
 * @param {{ port?: number, stockpipe: string, dist: string, data?: string, quiet?: boolean }} options
 * @returns {Promise<RelayServer>}
 */
export function startRelay({ port = 0, stockpipe, dist, data, quiet = false }) {
  const secret = randomBytes(32).toString('base64url');
  const secretDigest = digest(secret);
  const cookieKey = randomBytes(32);
  /** @type {Map<string, string>} browser id -> session token */
  const sessions = new Map();
  /** @type {Map<string, Set<Promise<Envelope>>>} browser id -> the `auth` exchanges now running */
  const runningAuth = new Map();
  let bodiesInFlight = 0;
  const root = resolve(dist);
  const log = quiet ? () => {} : (/** @type {string} */ line) => process.stdout.write(`${line}\n`);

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

  /** @param {Response} response @param {number} status @param {unknown} body @param {Record<string, string>} headers */
  const sendJson = (response, status, body, headers = {}) => {
    response.writeHead(status, { ...headers, 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(JSON.stringify(body));
  };

  // Reads the body within the request's own limit and the relay's total for
  // bodies in flight. What it holds counts until the answer has left.
  /** @param {Request} request @param {Response} response @returns {Promise<string>} */
  const readBody = (request, response) =>
    new Promise((done, fail) => {
      let held = 0;
      response.once('close', () => {
        bodiesInFlight -= held;
        held = 0;
      });
      const hold = (/** @type {number} */ bytes) => {
        if (bodiesInFlight + bytes > BODIES_IN_FLIGHT_BYTES) return false;
        bodiesInFlight += bytes;
        held += bytes;
        return true;
      };
      const declared = request.headers['content-length'];
      if (declared !== undefined) {
        if (Number(declared) > MAX_REQUEST_BYTES) return fail(new Refusal(413, 'Request too large'));
        if (!hold(Number(declared))) return fail(new Refusal(503, BUSY));
      }
      /** @type {Buffer[]} */
      const pieces = [];
      let size = 0;
      const refuse = (/** @type {Refusal} */ refusal) => {
        request.off('data', take);
        pieces.length = 0;
        request.resume();
        fail(refusal);
      };
      const take = (/** @type {Buffer} */ piece) => {
        size += piece.length;
        if (size > MAX_REQUEST_BYTES) return refuse(new Refusal(413, 'Request too large'));
        if (declared === undefined && !hold(piece.length)) return refuse(new Refusal(503, BUSY));
        pieces.push(piece);
      };
      request.on('data', take);
      request.on('end', () => done(Buffer.concat(pieces).toString('utf8')));
      request.on('error', fail);
    });

  // Starts one run of the bridge on `text` and waits for the first bytes of
  // its answer. A success may then stream from `child.stdout` (paused); for
  // anything else `whole` reads the answer to its end.
  /** @param {string} text @returns {Promise<BridgeRun>} */
  const startBridge = (text) =>
    new Promise((done, fail) => {
      const env = data ? { ...process.env, XDG_DATA_HOME: data } : process.env;
      const child = spawn(stockpipe, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      /** @type {BridgeRun} */
      const run = { child, timedOut: false, ended: Promise.resolve(false), opening: Buffer.alloc(0), succeeded: false };
      const timer = setTimeout(() => {
        run.timedOut = true;
        child.kill('SIGKILL');
      }, ANSWER_WAIT_MS);
      run.ended = new Promise((ended) =>
        child.on('close', (code) => {
          clearTimeout(timer);
          ended(code === 0 && !run.timedOut);
        }),
      );
      child.on('error', () => {
        clearTimeout(timer);
        fail(new Refusal(502, 'The local inventory service could not be started.'));
      });
      /** @type {Buffer[]} */
      const pieces = [];
      let size = 0;
      const opened = () => {
        child.stdout.off('data', take).off('end', opened).pause();
        run.opening = Buffer.concat(pieces);
        run.succeeded = run.opening.subarray(0, SUCCESS_OPENING.length).equals(SUCCESS_OPENING);
        done(run);
      };
      const take = (/** @type {Buffer} */ piece) => {
        pieces.push(piece);
        size += piece.length;
        if (size >= SUCCESS_OPENING.length) opened();
      };
      child.stdout.on('data', take).on('end', opened);
      child.stdin.on('error', () => {});
      child.stdin.end(text);
    });

  /** @param {BridgeRun} run @returns {Promise<Envelope>} */
  const whole = async (run) => {
    const rest = await buffer(run.child.stdout);
    await run.ended;
    if (run.timedOut) throw new Refusal(504, 'The local inventory service did not answer in time.');
    try {
      return JSON.parse(Buffer.concat([run.opening, rest]).toString('utf8'));
    } catch {
      throw new Refusal(502, 'The local inventory service gave no answer.');
    }
  };

  // One run of the bridge with this browser's session, and what its answer
  // does to that session: an envelope, or a `run` whose success streams. A
  // refusal is marked `stale` when a session newer than the one it was sent
  // with has been kept once the browser's other running `auth` exchanges
  // have ended.
  /** @param {string} id @param {Record<string, any>} fields @returns {Promise<Envelope>} */
  const exchange = async (id, fields) => {
    const sentWith = sessions.get(id) ?? null;
    const isAuth = fields.command === 'auth';
    const exchanged = (async () => {
      const run = await startBridge(JSON.stringify({ ...fields, session: sentWith }));
      // Only sign-in steps hand out sessions; any other success goes out as
      // written.
      if (run.succeeded && !isAuth) {
        if (endsSession(fields)) sessions.delete(id);
        return { run };
      }
      const envelope = await whole(run);
      if (typeof envelope.error === 'string') return envelope;
      const token = answerToken(envelope.data);
      if (token !== null) sessions.set(id, token);
      if (endsSession(fields)) sessions.delete(id);
      return envelope;
    })();
    if (isAuth) {
      const running = runningAuth.get(id) ?? new Set();
      runningAuth.set(id, running.add(exchanged));
      const settled = () => {
        running.delete(exchanged);
        if (running.size === 0) runningAuth.delete(id);
      };
      exchanged.then(settled, settled);
    }
    const envelope = await exchanged;
    if (typeof envelope.error !== 'string' || !isAuthRequired(envelope.error)) return envelope;
    await Promise.allSettled([...(runningAuth.get(id) ?? [])].filter((other) => other !== exchanged));
    return isStaleRefusal(sentWith, sessions.get(id) ?? null) ? { ...envelope, stale: true } : envelope;
  };

  // A success as the bridge writes it. The answer is complete only when the
  // bridge ended well: otherwise the connection is cut before the end of the
  // body, and the browser sees a failed request rather than a short answer.
  /** @param {BridgeRun} run @param {Response} response */
  const streamAnswer = async (run, response) => {
    response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    response.write(run.opening);
    try {
      await pipeline(run.child.stdout, response, { end: false });
    } catch {
      // The browser went away; the bridge meets a closed pipe and ends.
    }
    if ((await run.ended) && !response.destroyed) response.end();
    else response.destroy();
  };

  /** @param {Request} request @param {string} address */
  const checkCaller = (request, address) => {
    if (request.headers['x-orvex-client'] !== 'local') throw new Refusal(403, 'Requests must come from the QUARNO ORVEX page.');
    if (request.headers.host !== address) throw new Refusal(403, 'Requests must be addressed to this relay.');
    if (request.headers.origin !== `http://${address}`) throw new Refusal(403, 'Requests must come from this relay\'s own page.');
  };

  /** @param {Request} request @param {Response} response @param {string} id @param {string} address */
  const answerInventory = async (request, response, id, address) => {
    try {
      checkCaller(request, address);
      let fields;
      try {
        fields = JSON.parse(await readBody(request, response));
      } catch (failure) {
        if (failure instanceof Refusal) throw failure;
        throw new Refusal(400, 'The request is not JSON.');
      }
      if (fields === null || typeof fields !== 'object' || Array.isArray(fields)) throw new Refusal(400, 'The request must be a JSON object.');
      let envelope = await exchange(id, fields);
      if (envelope.stale && resendsAfterStaleRefusal(fields.command, false)) envelope = await exchange(id, fields);
      if (envelope.stale) envelope = { error: SESSION_CHANGED };
      if (envelope.run) return await streamAnswer(envelope.run, response);
      // The service's own failures are answers like any other (the page
      // reads the envelope); a failure status would put a resource error
      // in the browser's console at every signed-out start.
      if (typeof envelope.error === 'string') return sendJson(response, 200, { error: envelope.error });
      if (envelope.data && typeof envelope.data === 'object' && 'token' in envelope.data) {
        envelope.data = { ...envelope.data, token: null };
      }
      sendJson(response, 200, { data: envelope.data ?? null });
    } catch (failure) {
      if (!(failure instanceof Refusal)) throw failure;
      // A body left unread must not be taken for the next request on this
      // connection.
      /** @type {Record<string, string>} */
      const headers = failure.status === 413 || failure.status === 503 ? { Connection: 'close' } : {};
      sendJson(response, failure.status, { error: failure.message }, headers);
    }
  };

  /** @param {Request} request @param {Response} response @param {string} path */
  const servePage = async (request, response, path) => {
    const headers = { 'Content-Security-Policy': POLICY, 'X-Content-Type-Options': 'nosniff' };
    const file = resolve(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(404, headers).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      response.writeHead(404, headers).end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Type': TYPES[/** @type {keyof typeof TYPES} */ (extname(file))] ?? 'application/octet-stream' });
    response.end(request.method === 'HEAD' ? undefined : body);
  };

  // The visit to the printed address: the browser gets its cookie (a
  // browser that has one keeps it, and its session) and goes on to the
  // address without the secret.
  /** @param {Request} request @param {Response} response */
  const enter = (request, response) => {
    /** @type {Record<string, string>} */
    const headers = { Location: '/', 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' };
    if (browserId(request) === null) {
      const id = randomBytes(32).toString('hex');
      headers['Set-Cookie'] = `${COOKIE}=${id}.${signed(id).toString('hex')}; Path=/; HttpOnly; SameSite=Strict`;
    }
    response.writeHead(303, headers).end();
  };

  /** @param {Request} request @param {Response} response @param {string} path */
  const refuseStranger = (request, response, path) => {
    if (path === '/api/inventory') return sendJson(response, 403, { error: OPEN_PRINTED_ADDRESS });
    response.writeHead(403, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Security-Policy': POLICY, 'Cache-Control': 'no-store' });
    response.end(request.method === 'HEAD' ? undefined : REFUSED_PAGE);
  };

  /** @param {Request} request @param {Response} response @param {Target} target */
  const handle = async (request, response, target) => {
    const isPageRead = request.method === 'GET' || request.method === 'HEAD';
    const given = target.query.get(KEY_PARAMETER);
    if (isPageRead && target.raw === '/' && given !== null) {
      return isSecret(given) ? enter(request, response) : refuseStranger(request, response, target.raw);
    }
    const id = browserId(request);
    if (id === null) return refuseStranger(request, response, target.raw);
    if (target.raw === '/api/inventory') {
      if (request.method !== 'POST') return sendJson(response, 405, { error: 'Use POST.' }, { Allow: 'POST' });
      return answerInventory(request, response, id, `127.0.0.1:${server.address().port}`);
    }
    if (!isPageRead) return sendJson(response, 405, { error: 'Use GET.' });
    return servePage(request, response, target.path);
  };

  const server = /** @type {RelayServer} */ (createServer((request, response) => {
    const target = readTarget(request.url ?? '');
    response.on('finish', () => log(`${request.method} ${target?.raw ?? '(malformed target)'} ${response.statusCode}`));
    if (target === null) return sendJson(response, 400, { error: 'The request target is malformed.' });
    handle(request, response, target).catch((failure) => {
      process.stderr.write(`relay: ${request.method} ${target.raw} failed: ${failure?.stack ?? failure}\n`);
      if (response.headersSent) response.destroy();
      else sendJson(response, 500, { error: 'The relay failed.' });
    });
  }));
  server.requestTimeout = ANSWER_WAIT_MS + 10_000;
  return new Promise((done) =>
    server.listen(port, '127.0.0.1', () => {
      // The one place the secret is given out.
      server.entryUrl = `http://127.0.0.1:${server.address().port}/?${KEY_PARAMETER}=${secret}`;
      done(server);
    }),
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { values } = parseArgs({
    options: { port: { type: 'string' }, stockpipe: { type: 'string' }, dist: { type: 'string' }, data: { type: 'string' } },
  });
  const server = await startRelay({
    port: Number(values.port ?? process.env.PORT ?? 1421),
    stockpipe: resolve(values.stockpipe ?? '../build/stockpipe'),
    dist: values.dist ?? 'dist',
    data: values.data,
  });
  process.stdout.write(`QUARNO ORVEX relay: open ${server.entryUrl}\n`);
}
