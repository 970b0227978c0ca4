// The development and test relay: serves the built page on 127.0.0.1 and
// answers its POST "/api/inventory" by running the console bridge once per
// request. Each browser gets its own opaque cookie; the session token it
// stands for stays in this process's memory and never reaches the page.
//
//   node tools/relay.mjs --port 1421 --stockpipe ../build/stockpipe --dist dist [--data DIR]
//
// --data sets XDG_DATA_HOME for the bridge (the workspace it opens); without
// it the bridge uses this process's environment like every other program.
// Logs the method, path and status of each request, never a body.
//
// A request refused "AUTH_REQUIRED" because an overlapping `auth` request
// of the same browser replaced its session meanwhile is not passed on as
// such (the page would sign out): the relay waits for that browser's
// running `auth` requests, and when a newer session has been kept since the
// refused request left, sends a snapshot load again once with it (it only
// reads) and answers anything else with SESSION_CHANGED.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { parseArgs } from 'node:util';
import { MAX_REQUEST_BYTES } from '../src/lib/limits.mjs';

const ANSWER_WAIT_MS = 240_000;
const COOKIE = 'orvex_relay';
const SESSION_CHANGED = 'Your session changed while this request was running. Try again.';
const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https://googleusercontent.com https://*.googleusercontent.com; connect-src 'self'";
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

class Refusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export function startRelay({ port = 0, stockpipe, dist, data, quiet = false }) {
  const sessions = new Map(); // cookie id -> session token
  const runningAuth = new Map(); // cookie id -> the `auth` exchanges now running
  const root = resolve(dist);
  const log = quiet ? () => {} : (line) => process.stdout.write(`${line}\n`);

  const cookieId = (request) => {
    const match = /(?:^|;\s*)orvex_relay=([0-9a-f]{64})(?:;|$)/.exec(request.headers.cookie ?? '');
    return match ? match[1] : null;
  };

  const withCookie = (request, headers) => {
    let id = cookieId(request);
    if (id === null) {
      id = randomBytes(32).toString('hex');
      headers['Set-Cookie'] = `${COOKIE}=${id}; Path=/; HttpOnly; SameSite=Strict`;
    }
    return id;
  };

  const sendJson = (response, status, body, headers = {}) => {
    response.writeHead(status, { ...headers, 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(JSON.stringify(body));
  };

  const readBody = (request) =>
    new Promise((done, fail) => {
      const declared = Number(request.headers['content-length'] ?? 0);
      if (declared > MAX_REQUEST_BYTES) return fail(new Refusal(413, 'Request too large'));
      const pieces = [];
      let size = 0;
      request.on('data', (piece) => {
        size += piece.length;
        if (size > MAX_REQUEST_BYTES) {
          request.destroy();
          fail(new Refusal(413, 'Request too large'));
        } else pieces.push(piece);
      });
      request.on('end', () => done(Buffer.concat(pieces).toString('utf8')));
      request.on('error', fail);
    });

  const runBridge = (text) =>
    new Promise((done, fail) => {
      const env = data ? { ...process.env, XDG_DATA_HOME: data } : process.env;
      const child = spawn(stockpipe, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      const out = [];
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        fail(new Refusal(504, 'The local inventory service did not answer in time.'));
      }, ANSWER_WAIT_MS);
      child.stdout.on('data', (piece) => out.push(piece));
      child.on('error', () => {
        clearTimeout(timer);
        fail(new Refusal(502, 'The local inventory service could not be started.'));
      });
      child.on('close', () => {
        clearTimeout(timer);
        try {
          done(JSON.parse(Buffer.concat(out).toString('utf8')));
        } catch {
          fail(new Refusal(502, 'The local inventory service gave no answer.'));
        }
      });
      child.stdin.on('error', () => {});
      child.stdin.end(text);
    });

  // One run of the bridge with this browser's session, and what its answer
  // does to that session. A refusal is marked `stale` when a session newer
  // than the one it was sent with has been kept once the browser's other
  // running `auth` exchanges have ended.
  const exchange = async (id, fields) => {
    const sentWith = sessions.get(id) ?? null;
    const run = (async () => {
      const envelope = await runBridge(JSON.stringify({ ...fields, session: sentWith }));
      if (typeof envelope.error === 'string') return envelope;
      const token = envelope.data?.token;
      if (typeof token === 'string' && token !== '') sessions.set(id, token);
      const logout = fields.command === 'auth' && fields.auth?.action === 'logout';
      if (logout || fields.command === 'restore_backup') sessions.delete(id);
      return envelope;
    })();
    if (fields.command === 'auth') {
      const running = runningAuth.get(id) ?? new Set();
      runningAuth.set(id, running.add(run));
      const settled = () => {
        running.delete(run);
        if (running.size === 0) runningAuth.delete(id);
      };
      run.then(settled, settled);
    }
    const envelope = await run;
    if (typeof envelope.error !== 'string' || !envelope.error.includes('AUTH_REQUIRED')) return envelope;
    await Promise.allSettled([...(runningAuth.get(id) ?? [])].filter((other) => other !== run));
    const now = sessions.get(id) ?? null;
    return now !== null && now !== sentWith ? { ...envelope, stale: true } : envelope;
  };

  const checkCaller = (request, address) => {
    if (request.headers['x-orvex-client'] !== 'local') throw new Refusal(403, 'Requests must come from the QUARNO ORVEX page.');
    if (request.headers.host !== address) throw new Refusal(403, 'Requests must be addressed to this relay.');
    if (request.headers.origin !== `http://${address}`) throw new Refusal(403, 'Requests must come from this relay\'s own page.');
  };

  const answerInventory = async (request, response, address) => {
    const headers = {};
    try {
      checkCaller(request, address);
      const id = withCookie(request, headers);
      let fields;
      try {
        fields = JSON.parse(await readBody(request));
      } catch (failure) {
        if (failure instanceof Refusal) throw failure;
        throw new Refusal(400, 'The request is not JSON.');
      }
      if (fields === null || typeof fields !== 'object' || Array.isArray(fields)) throw new Refusal(400, 'The request must be a JSON object.');
      let envelope = await exchange(id, fields);
      if (envelope.stale && fields.command === 'snapshot') envelope = await exchange(id, fields);
      if (envelope.stale) envelope = { error: SESSION_CHANGED };
      // The service's own failures are answers like any other (the page
      // reads the envelope); a failure status would put a resource error
      // in the browser's console at every signed-out start.
      if (typeof envelope.error === 'string') return sendJson(response, 200, { error: envelope.error }, headers);
      if (envelope.data && typeof envelope.data === 'object' && 'token' in envelope.data) {
        envelope.data = { ...envelope.data, token: null };
      }
      sendJson(response, 200, { data: envelope.data ?? null }, headers);
    } catch (failure) {
      const refusal = failure instanceof Refusal ? failure : new Refusal(500, 'The relay failed.');
      // A body left unread must not be taken for the next request on this
      // connection.
      if (refusal.status === 413) headers.Connection = 'close';
      sendJson(response, refusal.status, { error: refusal.message }, headers);
    }
  };

  const servePage = async (request, response) => {
    const headers = { 'Content-Security-Policy': POLICY, 'X-Content-Type-Options': 'nosniff' };
    withCookie(request, headers);
    const path = new URL(request.url, 'http://relay').pathname;
    const file = resolve(join(root, path === '/' ? 'index.html' : decodeURIComponent(path)));
    if (!file.startsWith(root + sep)) {
      response.writeHead(404, headers).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, headers).end();
    }
  };

  const server = createServer((request, response) => {
    const address = `127.0.0.1:${server.address().port}`;
    const path = new URL(request.url, 'http://relay').pathname;
    response.on('finish', () => log(`${request.method} ${path} ${response.statusCode}`));
    if (path === '/api/inventory') {
      if (request.method !== 'POST') return sendJson(response, 405, { error: 'Use POST.' }, { Allow: 'POST' });
      return void answerInventory(request, response, address);
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return sendJson(response, 405, { error: 'Use GET.' });
    void servePage(request, response);
  });
  server.requestTimeout = ANSWER_WAIT_MS + 10_000;
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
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
  process.stdout.write(`QUARNO ORVEX relay: http://127.0.0.1:${server.address().port}\n`);
}
