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
// Only the person who started the relay may use it: at start the relay
// makes a secret and prints one address that carries it ("/?key=..."); a
// visit to that address gives the browser its own cookie, signed with a key
// made at the same start, and every other request without a valid cookie is
// refused. Both change at every start (relay/admission.mjs).
//
// A snapshot or any other answer that is not a sign-in step leaves for the
// browser as the bridge writes it: only its first bytes are read, to tell a
// success from a failure (relay/bridge.mjs). A failure is small and read
// whole. Sign-in steps are read whole too, as they carry the session token,
// which each browser's session exchange keeps (relay/sessions.mjs).
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { parseArgs } from 'node:util';
import { createAdmission } from './relay/admission.mjs';
import { bodyReader } from './relay/bodies.mjs';
import { ANSWER_WAIT_MS, askedOf, bridgeRunner } from './relay/bridge.mjs';
import { Refusal } from './relay/refusal.mjs';
import { sessionExchange } from './relay/sessions.mjs';

// The request bodies held at once, in bytes: one maximal restore and 26 MiB
// beside it for the page's other requests. Every body is held several times
// over (bytes, text, parsed, written again) until its answer leaves.
export const BODIES_IN_FLIGHT_BYTES = 100_663_296;
const OPEN_PRINTED_ADDRESS = 'Open the address that scripts/serve.sh printed.';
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
/** @typedef {import('./relay/admission.mjs').Target} Target */
/** A request to "/api/inventory" not yet answered: what it asks, since when, and how far it has come. @typedef {{ asked: string, since: number, stage: string }} RequestUnderWay */
/**
 * A relay listening on a loopback TCP port, so its address always has one,
 * the address that carries its secret, and the requests it has not yet
 * answered and the runs of the bridge not yet ended (for a test that tells
 * what a page waited for).
 * @typedef {Omit<import('node:http').Server, 'address'> & { address(): import('node:net').AddressInfo, entryUrl: string, runsUnderWay(): import('./relay/bridge.mjs').RunUnderWay[], requestsUnderWay(): RequestUnderWay[] }} RelayServer
 */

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

/** @param {Response} response @param {number} status @param {unknown} body @param {Record<string, string>} headers */
function sendJson(response, status, body, headers = {}) {
  response.writeHead(status, { ...headers, 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(JSON.stringify(body));
}

// A file of the built page in the folder `root`.
/** @param {string} root @param {Request} request @param {Response} response @param {string} path */
async function servePage(root, request, response, path) {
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
}

// The visit to the printed address: the browser gets its cookie when it has
// none, and goes on to the address without the secret.
/** @param {Response} response @param {string | null} cookie */
function enter(response, cookie) {
  /** @type {Record<string, string>} */
  const headers = { Location: '/', 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' };
  if (cookie !== null) headers['Set-Cookie'] = cookie;
  response.writeHead(303, headers).end();
}

/** @param {Request} request @param {Response} response @param {string} path */
function refuseStranger(request, response, path) {
  if (path === '/api/inventory') return sendJson(response, 403, { error: OPEN_PRINTED_ADDRESS });
  response.writeHead(403, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Security-Policy': POLICY, 'Cache-Control': 'no-store' });
  response.end(request.method === 'HEAD' ? undefined : REFUSED_PAGE);
}

/**
 * @param {{ port?: number, stockpipe: string, dist: string, data?: string, quiet?: boolean }} options
 * @returns {Promise<RelayServer>}
 */
export function startRelay({ port = 0, stockpipe, dist, data, quiet = false }) {
  const admission = createAdmission();
  const readBody = bodyReader(BODIES_IN_FLIGHT_BYTES);
  /** @type {Set<import('./relay/bridge.mjs').RunUnderWay>} */
  const underWay = new Set();
  const exchange = sessionExchange(bridgeRunner({ stockpipe, data, underWay }));
  const root = resolve(dist);
  const log = quiet ? () => {} : (/** @type {string} */ line) => process.stdout.write(`${line}\n`);

  /** @type {Set<RequestUnderWay>} */
  const answering = new Set();

  /** @param {Request} request @param {Response} response @param {string} id @param {string} address */
  const answerInventory = async (request, response, id, address) => {
    /** @type {RequestUnderWay} */
    const underWayHere = { asked: 'request', since: Date.now(), stage: 'reading its body' };
    answering.add(underWayHere);
    response.once('close', () => answering.delete(underWayHere));
    try {
      admission.checkPage(request, address);
      let fields;
      try {
        fields = JSON.parse(await readBody(request, response));
      } catch (failure) {
        if (failure instanceof Refusal) throw failure;
        throw new Refusal(400, 'The request is not JSON.');
      }
      if (fields === null || typeof fields !== 'object' || Array.isArray(fields)) throw new Refusal(400, 'The request must be a JSON object.');
      Object.assign(underWayHere, { asked: askedOf(fields), stage: 'waiting for the bridge' });
      const answer = await exchange(id, fields);
      underWayHere.stage = 'sending the answer';
      if (answer.run) return await answer.run.streamTo(response);
      // The service's own failures are answers like any other (the page
      // reads the envelope); a failure status would put a resource error
      // in the browser's console at every signed-out start.
      if (typeof answer.error === 'string') return sendJson(response, 200, { error: answer.error });
      sendJson(response, 200, { data: answer.data ?? null });
    } catch (failure) {
      if (!(failure instanceof Refusal)) throw failure;
      // A body left unread must not be taken for the next request on this
      // connection.
      /** @type {Record<string, string>} */
      const headers = failure.status === 413 || failure.status === 503 ? { Connection: 'close' } : {};
      sendJson(response, failure.status, { error: failure.message }, headers);
    }
  };

  /** @param {Request} request @param {Response} response @param {Target} target */
  const handle = async (request, response, target) => {
    const caller = admission.caller(request, target);
    if (caller.kind === 'entry') return enter(response, caller.cookie);
    if (caller.kind === 'stranger') return refuseStranger(request, response, target.raw);
    if (target.raw === '/api/inventory') {
      if (request.method !== 'POST') return sendJson(response, 405, { error: 'Use POST.' }, { Allow: 'POST' });
      return answerInventory(request, response, caller.id, `127.0.0.1:${server.address().port}`);
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return sendJson(response, 405, { error: 'Use GET.' });
    return servePage(root, request, response, target.path);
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
      server.entryUrl = admission.entryUrl(server.address().port);
      server.runsUnderWay = () => [...underWay];
      server.requestsUnderWay = () => [...answering];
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
