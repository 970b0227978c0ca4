// The relay's own checks, spoken to directly over loopback HTTP.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmod, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MAX_REQUEST_BYTES } from '../src/lib/api/limits.mjs';
import { BODIES_IN_FLIGHT_BYTES, startRelay } from '../tools/relay.mjs';
import { check, run, startWorld, until } from './harness.mjs';

/** @typedef {import('node:http').OutgoingHttpHeaders} Headers */
/**
 * @typedef {object} SendOptions
 * @property {string} [method]
 * @property {string} [path]
 * @property {Headers} [headers]
 * @property {string | ((request: import('node:http').ClientRequest) => void)} [body]
 */
/** @typedef {{ status: number | undefined, headers: import('node:http').IncomingHttpHeaders, text: string }} Answer */

const here = new URL('.', import.meta.url).pathname;
const OPEN_PRINTED_ADDRESS = 'Open the address that scripts/serve.sh printed.';

const world = await startWorld();
const { port } = new URL(world.url);
const address = `127.0.0.1:${port}`;
const folder = await mkdtemp(join(tmpdir(), 'orvex-relay-e2e-'));

// Sends one request; `body` may be a string, or a function that writes the
// body itself and ends the request.
/** @param {SendOptions} options @param {string | number} toPort @returns {Promise<Answer>} */
function send({ method = 'POST', path = '/api/inventory', headers = {}, body = '' }, toPort = port) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port: toPort, method, path, headers }, (response) => {
      /** @type {Buffer[]} */
      const pieces = [];
      response.on('data', (piece) => pieces.push(piece));
      response.on('error', fail);
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, text: Buffer.concat(pieces).toString() }));
    });
    request.on('error', fail);
    if (typeof body === 'function') body(request);
    else request.end(body);
  });
}

// The cookie a browser takes at the printed address.
/** @param {string} entryUrl */
async function enter(entryUrl) {
  const { port: toPort, pathname, search } = new URL(entryUrl);
  const answer = await send({ method: 'GET', path: `${pathname}${search}` }, toPort);
  check(answer.status === 303 && answer.headers.location === '/', `entry: ${answer.status} ${answer.headers.location}`);
  const cookie = answer.headers['set-cookie']?.[0];
  check(cookie !== undefined, 'entry: no cookie given');
  return cookie.replace(/;.*$/s, '');
}

/** @param {string} name @param {string} source */
async function fakeBridge(name, source) {
  const path = join(folder, name);
  await writeFile(path, source);
  await chmod(path, 0o755);
  return path;
}

const worldCookie = await enter(world.url);
/** @param {Headers} extra */
const pageHeaders = (extra = {}, to = address, cookie = worldCookie) => ({
  'X-ORVEX-Client': 'local', Host: to, Origin: `http://${to}`, 'Content-Type': 'application/json', Cookie: cookie, ...extra,
});

// A stand-in bridge whose timing the test controls: sign-in gives OLD;
// completing the profile answers NEW once the file FAKE_GATE exists (or
// fails, for the address "fails"); only NEW is accepted by every other
// command. Each run appends what it was sent to the log as it starts.
const SESSION_BRIDGE = `#!/usr/bin/env node
const { appendFileSync, existsSync } = require('node:fs');
let text = '';
process.stdin.on('data', (piece) => (text += piece));
process.stdin.on('end', () => {
  const request = JSON.parse(text);
  const action = request.auth?.action;
  appendFileSync(process.env.FAKE_LOG, JSON.stringify([action ?? request.command, request.session]) + '\\n');
  const answer = (body) => process.stdout.write(JSON.stringify(body));
  if (action === 'login') return answer({ data: { token: 'OLD', user: {} } });
  if (action === 'complete_google') {
    const wait = setInterval(() => {
      if (!existsSync(process.env.FAKE_GATE)) return;
      clearInterval(wait);
      answer(request.auth.address === 'fails' ? { error: 'Database is busy' } : { data: { token: 'NEW', user: {} } });
    }, 10);
    return;
  }
  answer(request.session === 'NEW' ? { data: { products: [] } } : { error: 'AUTH_REQUIRED' });
});
`;

// A bridge that holds a restore until the file FAKE_GATE exists and answers
// anything else at once with the size of what it read. Each run appends its
// command to the log as it starts.
const HOLDING_BRIDGE = `#!/usr/bin/env node
const { appendFileSync, existsSync } = require('node:fs');
let size = 0;
let head = '';
process.stdin.on('data', (piece) => { size += piece.length; if (head.length < 64) head += piece.subarray(0, 64); });
process.stdin.on('end', () => {
  const command = /"command":"([a-z_]+)"/.exec(head)[1];
  appendFileSync(process.env.FAKE_LOG, command + '\\n');
  const answer = () => process.stdout.write(JSON.stringify({ data: { command, size } }) + '\\n');
  if (command !== 'restore_backup') return answer();
  const wait = setInterval(() => { if (existsSync(process.env.FAKE_GATE)) { clearInterval(wait); answer(); } }, 10);
});
`;

// A bridge with a large snapshot: the envelope's opening, then (once the
// file FAKE_GATE exists) FAKE_ROWS rows written as fast as the pipe takes
// them. Logs the answer's length and SHA-256 once it is out. "broken"
// writes half an answer and ends with a failure status.
const LARGE_BRIDGE = `#!/usr/bin/env node
const { appendFileSync, existsSync } = require('node:fs');
const { createHash } = require('node:crypto');
let text = '';
process.stdin.on('data', (piece) => (text += piece));
process.stdin.on('end', async () => {
  const { command } = JSON.parse(text);
  if (command === 'broken') {
    process.stdout.write('{"data":{"rows":[1,2,');
    return process.stdout.on('drain', () => {}).end(() => process.exit(101));
  }
  if (command !== 'snapshot') return process.stdout.write('{"data":{"ready":true}}\\n');
  const digest = createHash('sha256');
  let length = 0;
  const write = (piece) => {
    digest.update(piece);
    length += Buffer.byteLength(piece);
    return process.stdout.write(piece) ? null : new Promise((drained) => process.stdout.once('drain', drained));
  };
  write('{"data":{"rows":[');
  while (!existsSync(process.env.FAKE_GATE)) await new Promise((wake) => setTimeout(wake, 10));
  const rows = Number(process.env.FAKE_ROWS);
  const row = (i) => '{"id":' + i + ',"sku":"SKU-' + i + '","name":"A product with a fairly ordinary name","quantity":' + (i % 97) + '}';
  for (let i = 0; i < rows; i += 1000) {
    let block = '';
    for (let j = i; j < Math.min(rows, i + 1000); j++) block += (j ? ',' : '') + row(j);
    await write(block);
  }
  await write(']}}\\n');
  appendFileSync(process.env.FAKE_LOG, JSON.stringify({ length, sha256: digest.digest('hex') }) + '\\n');
});
`;

// The peak resident memory of a process so far, in bytes.
/** @param {number | undefined} pid */
async function peakMemory(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const kilobytes = /VmHWM:\s+(\d+) kB/.exec(status)?.[1];
  if (kilobytes === undefined) throw new Error(`no peak memory in /proc/${pid}/status`);
  return Number(kilobytes) * 1024;
}

const failed = await run('relay', [
  ['a request without the cookie is refused and runs nothing', async () => {
    check((await readdir(world.data)).length === 0, 'the data folder starts empty');
    const register = JSON.stringify({
      command: 'auth',
      auth: { action: 'register', name: 'Mallory', email: 'mallory@example.com', password: 'correct horse battery', country: 'LK', phone: '1', business: 'B', business_type: 'retail', address: 'A' },
    });
    const otherRelay = await startRelay({ stockpipe: '/nonexistent', dist: join(here, '../dist'), quiet: true });
    const otherCookie = await enter(otherRelay.entryUrl);
    otherRelay.close();
    const id = /^orvex_relay=([0-9a-f]{64})\./.exec(worldCookie)?.[1];
    check(id !== undefined, `the browser's id in its cookie: ${worldCookie}`);
    /** @type {[string, Headers][]} */
    const cases = [
      ['no cookie', {}],
      ['a cookie of another run of the relay', { Cookie: otherCookie }],
      ['an id signed by guess', { Cookie: `orvex_relay=${id}.${'0'.repeat(64)}` }],
      ['an id alone', { Cookie: `orvex_relay=${id}` }],
    ];
    for (const [name, cookie] of cases) {
      const headers = { ...pageHeaders(), Cookie: undefined, ...cookie };
      if (headers.Cookie === undefined) delete headers.Cookie;
      const answer = await send({ headers, body: register });
      check(answer.status === 403 && JSON.parse(answer.text).error === OPEN_PRINTED_ADDRESS, `${name}: ${answer.status} ${answer.text}`);
      const page = await send({ method: 'GET', path: '/', headers: cookie });
      check(page.status === 403 && page.headers['content-type']?.startsWith('text/html') && page.text.includes(OPEN_PRINTED_ADDRESS), `${name}, the page: ${page.status}`);
      check((await send({ method: 'GET', path: '/index.html', headers: cookie })).status === 403, `${name}: a file`);
    }
    const wrongKey = await send({ method: 'GET', path: `/?key=${randomBytes(32).toString('base64url')}` });
    check(wrongKey.status === 403 && wrongKey.headers['set-cookie'] === undefined, `a wrong secret: ${wrongKey.status}`);
    check((await readdir(world.data)).length === 0, 'no bridge ran on the data folder');
    // The same request with the cookie does reach the bridge.
    const admitted = await send({ headers: pageHeaders(), body: JSON.stringify({ command: 'auth', auth: { action: 'me' } }) });
    check(JSON.parse(admitted.text).error === 'AUTH_REQUIRED', `with the cookie: ${admitted.text}`);
    check((await readdir(world.data)).length > 0, 'the bridge ran with the cookie');
  }],
  ['the printed address gives each browser its cookie and leads to the page without the secret', async () => {
    const { pathname, search } = new URL(world.url);
    check(pathname === '/' && /^\?key=[A-Za-z0-9_-]{43}$/.test(search), `the address: ${pathname}${search}`);
    const first = await send({ method: 'GET', path: `${pathname}${search}` });
    check(first.status === 303 && first.headers.location === '/', 'a redirect to the clean address');
    check(first.headers['cache-control'] === 'no-store', 'the redirect is not kept');
    check(/^orvex_relay=[0-9a-f]{64}\.[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/.test(first.headers['set-cookie']?.[0] ?? ''), 'cookie flags');
    const cookie = first.headers['set-cookie']?.[0]?.replace(/;.*$/s, '');
    check(cookie !== undefined && cookie !== worldCookie, 'each browser its own cookie');
    const again = await send({ method: 'GET', path: `${pathname}${search}`, headers: { Cookie: cookie } });
    check(again.status === 303 && again.headers['set-cookie'] === undefined, 'a browser with a cookie keeps it');
    const page = await send({ method: 'GET', path: '/', headers: { Cookie: cookie } });
    check(page.status === 200 && page.text.includes('<div id="root"></div>'), 'the start page');
    check(page.headers['content-security-policy']?.includes("connect-src 'self'"), 'policy');
    for (const path of ['/../package.json', '/%2e%2e/package.json', '/missing.js']) {
      check((await send({ method: 'GET', path, headers: { Cookie: cookie } })).status === 404, `${path} is not served`);
    }
    // In a browser: the printed address lands on "/", signed out, and the
    // clean address without the cookie shows what to do.
    const browserPage = await world.newPage();
    await browserPage.goto(world.url);
    await browserPage.getByRole('heading', { name: 'Welcome back' }).waitFor();
    check(browserPage.url() === `${world.origin}/`, `lands on ${browserPage.url()}`);
    const stranger = await world.newPage();
    const refused = await stranger.goto(`${world.origin}/`);
    check(refused?.status() === 403 && (await stranger.locator('body').innerText()).trim() === OPEN_PRINTED_ADDRESS, 'the short page');
    await browserPage.context().close();
    await stranger.context().close();
  }],
  ['malformed targets are answered 400 and the relay keeps serving', async () => {
    const targets = ['/%', '/%zz', '/%E0%A4%A', '/assets/%c0%80', '/%00', 'http://[', 'http://127.0.0.1:1/', '*', '/api/inventory%'];
    for (const target of targets) {
      /** @type {[string, Headers][]} */
      const senders = [['GET', {}], ['GET', { Cookie: worldCookie }], ['POST', pageHeaders()]];
      for (const [method, headers] of senders) {
        const answer = await send({ method, path: target, headers, body: method === 'POST' ? '{}' : '' });
        check(answer.status === 400 && typeof JSON.parse(answer.text).error === 'string', `${method} ${target}: ${answer.status}`);
      }
      const page = await send({ method: 'GET', path: '/', headers: { Cookie: worldCookie } });
      check(page.status === 200, `still serving after ${target}`);
    }
  }],
  ['an unexpected failure answers 500, is logged, and the relay keeps serving', async () => {
    // A bridge whose answer is JSON but no envelope at all.
    const bridge = await fakeBridge('null-bridge.cjs', "#!/usr/bin/env node\nprocess.stdin.resume().on('end', () => process.stdout.write('null\\n'));\n");
    const relay = await startRelay({ stockpipe: bridge, dist: join(here, '../dist'), quiet: true });
    const to = `127.0.0.1:${relay.address().port}`;
    const headers = pageHeaders({}, to, await enter(relay.entryUrl));
    /** @type {string[]} */
    const logged = [];
    const write = process.stderr.write;
    process.stderr.write = (text) => {
      logged.push(String(text));
      return true;
    };
    try {
      const answer = await send({ headers, body: '{"command":"snapshot"}' }, relay.address().port);
      check(answer.status === 500 && typeof JSON.parse(answer.text).error === 'string', `answer: ${answer.status} ${answer.text}`);
      check(logged.some((line) => line.includes('/api/inventory failed')), `logged: ${logged.join('')}`);
      const page = await send({ method: 'GET', path: '/', headers: { Cookie: headers.Cookie } }, relay.address().port);
      check(page.status === 200, 'still serving');
    } finally {
      process.stderr.write = write;
      relay.close();
    }
  }],
  ['refuses callers that are not its own page, with a JSON envelope', async () => {
    /** @type {[string, SendOptions, number][]} */
    const cases = [
      ['no client header', { headers: pageHeaders({ 'X-ORVEX-Client': 'other' }) }, 403],
      ['another host', { headers: pageHeaders({ Host: `localhost:${port}` }) }, 403],
      ['another origin', { headers: pageHeaders({ Origin: 'http://evil.example' }) }, 403],
      ['no origin', { headers: { 'X-ORVEX-Client': 'local', Host: address, Cookie: worldCookie } }, 403],
      ['GET on the API', { method: 'GET', headers: pageHeaders() }, 405],
      ['a body that is not JSON', { headers: pageHeaders(), body: '{' }, 400],
      ['a JSON list', { headers: pageHeaders(), body: '[]' }, 400],
      ['a declared size over the limit', { headers: pageHeaders({ 'Content-Length': String(MAX_REQUEST_BYTES + 1) }) }, 413],
    ];
    for (const [name, options, status] of cases) {
      const answer = await send(options);
      check(answer.status === status, `${name}: status ${answer.status}`);
      check(answer.headers['content-type']?.includes('application/json'), `${name}: JSON type`);
      check(typeof JSON.parse(answer.text).error === 'string', `${name}: envelope ${answer.text}`);
      check(answer.headers['access-control-allow-origin'] === undefined, `${name}: no CORS`);
    }
  }],
  ['keeps one session per cookie and never hands the token to the page', async () => {
    const register = JSON.stringify({
      command: 'auth',
      auth: { action: 'register', name: 'Eve', email: 'eve@example.com', password: 'correct horse battery', country: 'LK', phone: '1', business: 'B', business_type: 'retail', address: 'A' },
    });
    const first = await send({ headers: pageHeaders(), body: register });
    const signedIn = JSON.parse(first.text).data;
    check(signedIn.user.email === 'eve@example.com' && signedIn.token === null, `answer: ${first.text}`);
    const me = JSON.stringify({ command: 'auth', auth: { action: 'me' } });
    const mine = JSON.parse((await send({ headers: pageHeaders(), body: me })).text);
    check(mine.data?.user?.email === 'eve@example.com', `own session: ${JSON.stringify(mine)}`);
    const otherBrowser = pageHeaders({ Cookie: await enter(world.url) });
    const stranger = JSON.parse((await send({ headers: otherBrowser, body: me })).text);
    check(stranger.error === 'AUTH_REQUIRED', `another browser: ${JSON.stringify(stranger)}`);
    const forged = JSON.parse((await send({ headers: otherBrowser, body: JSON.stringify({ command: 'auth', auth: { action: 'me' }, session: 'guess' }) })).text);
    check(forged.error === 'AUTH_REQUIRED', 'a session in the body is not used');
    const snapshot = await send({ headers: pageHeaders(), body: JSON.stringify({ command: 'snapshot' }) });
    check(snapshot.status === 200 && Array.isArray(JSON.parse(snapshot.text).data?.products), `a streamed snapshot: ${snapshot.text.slice(0, 80)}`);
    await send({ headers: pageHeaders(), body: JSON.stringify({ command: 'auth', auth: { action: 'logout' } }) });
    const after = JSON.parse((await send({ headers: pageHeaders(), body: me })).text);
    check(after.error === 'AUTH_REQUIRED', 'forgotten after logout');
  }],
  ['a refusal caused by an overlapping session change does not reach the page as AUTH_REQUIRED', async () => {
    const bridge = await fakeBridge('session-bridge.cjs', SESSION_BRIDGE);
    process.env.FAKE_LOG = join(folder, 'session-log');
    const relay = await startRelay({ stockpipe: bridge, dist: 'dist', quiet: true });
    const to = `127.0.0.1:${relay.address().port}`;
    try {
      /** @type {[string, string, unknown, number][]} */
      const cases = [
        ['the profile gives a new session', 'ok', { snapshot: { data: { products: [] } }, create_product: { error: 'Your session changed while this request was running. Try again.' } }, 2],
        ['the profile fails', 'fails', { snapshot: { error: 'AUTH_REQUIRED' }, create_product: { error: 'AUTH_REQUIRED' } }, 1],
      ];
      for (const [name, outcome, expected, snapshotRuns] of cases) {
        await writeFile(process.env.FAKE_LOG, '');
        process.env.FAKE_GATE = join(folder, `session-gate-${outcome}`);
        const headers = pageHeaders({}, to, await enter(relay.entryUrl));
        const post = (/** @type {unknown} */ body) => send({ headers, body: JSON.stringify(body) }, relay.address().port).then((answer) => JSON.parse(answer.text));
        /** @returns {Promise<[string, string | null][]>} */
        const runs = async () => (await readFile(/** @type {string} */ (process.env.FAKE_LOG), 'utf8')).trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
        /** @param {string} command */
        const ran = async (command) => (await runs()).some(([logged]) => logged === command);
        await post({ command: 'auth', auth: { action: 'login' } });
        // The profile is under way, and the other two are sent with the old
        // session and refused while it still is.
        const profile = post({ command: 'auth', auth: { action: 'complete_google', address: outcome } });
        profile.catch(() => {});
        await until(() => ran('complete_google'), `${name}: the profile to reach the bridge`);
        const others = Promise.all([post({ command: 'snapshot' }), post({ command: 'create_product' })]);
        others.catch(() => {});
        await until(async () => (await ran('snapshot')) && (await ran('create_product')), `${name}: the snapshot and the new product to reach the bridge`);
        await writeFile(process.env.FAKE_GATE, '');
        const [snapshot, create] = await others;
        await profile;
        check(JSON.stringify({ snapshot, create_product: create }) === JSON.stringify(expected), `${name}: ${JSON.stringify({ snapshot, create })}`);
        const logged = await runs();
        check(logged.filter(([command]) => command === 'snapshot').length === snapshotRuns, `${name}: ${JSON.stringify(logged)}`);
      }
    } finally {
      relay.close();
    }
  }],
  ['bodies in flight are bounded in total; one maximal restore still passes', async () => {
    check(BODIES_IN_FLIGHT_BYTES >= MAX_REQUEST_BYTES + 1_048_576, 'the bound leaves room beside a maximal restore');
    const bridge = await fakeBridge('holding-bridge.cjs', HOLDING_BRIDGE);
    const holdingLog = join(folder, 'holding-log');
    process.env.FAKE_LOG = holdingLog;
    process.env.FAKE_GATE = join(folder, 'holding-gate');
    await writeFile(holdingLog, '');
    const relay = await startRelay({ stockpipe: bridge, dist: 'dist', quiet: true });
    const to = `127.0.0.1:${relay.address().port}`;
    const headers = pageHeaders({}, to, await enter(relay.entryUrl));
    const post = (/** @type {SendOptions} */ options) => send({ ...options, headers: { ...headers, ...options.headers } }, relay.address().port);
    const log = async () => (await readFile(holdingLog, 'utf8')).trim().split('\n').filter(Boolean);
    try {
      const opening = '{"command":"restore_backup","data_base64":"';
      const restore = post({ body: `${opening}${'A'.repeat(MAX_REQUEST_BYTES - opening.length - 2)}"}` });
      // Settled here too, so that a failure below leaves no stray rejection.
      restore.catch(() => {});
      await until(async () => (await log()).includes('restore_backup'), 'the restore to reach the bridge');
      const rest = BODIES_IN_FLIGHT_BYTES - MAX_REQUEST_BYTES;
      /** @type {[string, SendOptions][]} */
      const over = [
        ['a declared body', { headers: { 'Content-Length': String(rest + 1) } }],
        ['a body of unknown length', {
          headers: { 'Transfer-Encoding': 'chunked' },
          body: (request) => {
            request.write(`{"command":"import_products","csv":"${'x'.repeat(rest)}`);
            request.end('"}');
          },
        }],
      ];
      for (const [name, options] of over) {
        const answer = await post(options);
        check(answer.status === 503 && answer.headers['content-type']?.includes('application/json'), `${name}: ${answer.status}`);
        check(typeof JSON.parse(answer.text).error === 'string', `${name}: a JSON refusal`);
      }
      const beside = await post({ body: JSON.stringify({ command: 'snapshot', padding: 'x'.repeat(1_000_000) }) });
      check(beside.status === 200 && JSON.parse(beside.text).data.command === 'snapshot', 'a request within the rest passes beside it');
      await writeFile(process.env.FAKE_GATE, '');
      const restored = await restore;
      check(restored.status === 200 && JSON.parse(restored.text).data.size >= MAX_REQUEST_BYTES, `the maximal restore: ${restored.text}`);
      const after = await post({ body: JSON.stringify({ command: 'import_products', csv: 'x'.repeat(rest) }) });
      check(after.status === 200, `room again once the restore has answered: ${after.status}`);
      check((await log()).filter((command) => command === 'import_products').length === 1, 'the refused bodies ran nothing');
    } finally {
      relay.close();
    }
  }],
  ['a large answer streams through as written, with flat memory', async () => {
    const bridge = await fakeBridge('large-bridge.cjs', LARGE_BRIDGE);
    const log = join(folder, 'large-log');
    const gate = join(folder, 'large-gate');
    await writeFile(log, '');
    // The relay as scripts/serve.sh starts it, in a process of its own so
    // that its memory is its own.
    const relay = spawn(process.execPath, [join(here, '../tools/relay.mjs'), '--port', '0', '--stockpipe', bridge, '--dist', join(here, '../dist')], {
      env: { ...process.env, FAKE_LOG: log, FAKE_GATE: gate, FAKE_ROWS: '3000000' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let printed = '';
    relay.stdout.on('data', (piece) => (printed += piece));
    try {
      await until(() => /open (http:\S+)\n/.test(printed), 'the relay to print its address');
      const entryUrl = /open (http:\S+)\n/.exec(printed)?.[1];
      check(entryUrl !== undefined && entryUrl !== world.url && new URL(entryUrl).search !== new URL(world.url).search, 'a new secret at every start');
      const to = `127.0.0.1:${new URL(entryUrl).port}`;
      const headers = pageHeaders({}, to, await enter(entryUrl));
      const toPort = Number(new URL(entryUrl).port);
      const small = await send({ headers, body: '{"command":"warm"}' }, toPort);
      check(JSON.parse(small.text).data.ready === true, 'a small answer');
      const before = await peakMemory(relay.pid);

      const digest = createHash('sha256');
      let length = 0;
      const streamed = await /** @type {Promise<import('node:http').IncomingMessage>} */ (new Promise((done, fail) => {
        const request = httpRequest({ host: '127.0.0.1', port: toPort, method: 'POST', path: '/api/inventory', headers }, (response) => {
          response.on('data', (piece) => {
            // The first bytes arrive while the bridge waits for the gate.
            if (length === 0) void writeFile(gate, '');
            length += piece.length;
            digest.update(piece);
          });
          response.on('end', () => done(response));
        });
        request.on('error', fail);
        request.end('{"command":"snapshot"}');
      }));
      const after = await peakMemory(relay.pid);
      const written = JSON.parse((await readFile(log, 'utf8')).trim());
      check(streamed.statusCode === 200 && streamed.complete, 'a complete answer');
      check(length === written.length && digest.digest('hex') === written.sha256, `the answer as written: ${length} of ${written.length} bytes`);
      const growth = after - before;
      process.stdout.write(`  relay peak memory ${(before / 1048576).toFixed(1)} MiB, then ${(after / 1048576).toFixed(1)} MiB after a ${(length / 1048576).toFixed(0)} MiB answer\n`);
      check(length > 256 * 1048576 && growth < 64 * 1048576, `the relay grew by ${(growth / 1048576).toFixed(1)} MiB`);

      // An answer that breaks off is cut, never ended as if whole.
      const broken = await /** @type {Promise<import('node:http').IncomingMessage>} */ (new Promise((done, fail) => {
        const request = httpRequest({ host: '127.0.0.1', port: toPort, method: 'POST', path: '/api/inventory', headers }, (response) => {
          response.on('data', () => {});
          response.on('error', () => {});
          response.on('close', () => done(response));
        });
        request.on('error', fail);
        request.end('{"command":"broken"}');
      }));
      check(broken.statusCode === 200 && !broken.complete, 'a broken answer is cut');
      check(JSON.parse((await send({ headers, body: '{"command":"warm"}' }, toPort)).text).data.ready, 'still serving');
      check(!printed.includes(new URL(entryUrl).search.slice(5), printed.indexOf('\n') + 1), 'the secret is printed once and never logged');
    } finally {
      relay.kill();
    }
  }],
]);
await world.stop();
await rm(folder, { recursive: true, force: true });
process.exitCode = failed ? 1 : 0;
