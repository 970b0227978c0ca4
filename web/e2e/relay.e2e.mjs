// The relay's own checks, spoken to directly over loopback HTTP.
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MAX_REQUEST_BYTES } from '../src/lib/limits.mjs';
import { startRelay } from '../tools/relay.mjs';
import { check, run, startWorld } from './harness.mjs';

const world = await startWorld();
const { port } = new URL(world.url);
const address = `127.0.0.1:${port}`;

function send({ method = 'POST', path = '/api/inventory', headers = {}, body = '' }, toPort = port) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port: toPort, method, path, headers }, (response) => {
      const pieces = [];
      response.on('data', (piece) => pieces.push(piece));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, text: Buffer.concat(pieces).toString() }));
    });
    request.on('error', fail);
    request.end(body);
  });
}

const pageHeaders = (extra = {}, to = address) => ({ 'X-ORVEX-Client': 'local', Host: to, Origin: `http://${to}`, 'Content-Type': 'application/json', ...extra });

// A stand-in bridge whose timing the test controls: sign-in gives OLD;
// completing the profile answers NEW after 400 ms (or fails, for the
// address "fails"); only NEW is accepted by every other command. Each run
// appends what it was sent to the log.
const FAKE_BRIDGE = `#!/usr/bin/env node
const { appendFileSync } = require('node:fs');
let text = '';
process.stdin.on('data', (piece) => (text += piece));
process.stdin.on('end', () => {
  const request = JSON.parse(text);
  const action = request.auth?.action;
  appendFileSync(process.env.FAKE_LOG, JSON.stringify([action ?? request.command, request.session]) + '\\n');
  const answer = (body) => process.stdout.write(JSON.stringify(body));
  if (action === 'login') return answer({ data: { token: 'OLD', user: {} } });
  if (action === 'complete_google')
    return setTimeout(() => answer(request.auth.address === 'fails' ? { error: 'Database is busy' } : { data: { token: 'NEW', user: {} } }), 400);
  answer(request.session === 'NEW' ? { data: { products: [] } } : { error: 'AUTH_REQUIRED' });
});
`;

const failed = await run('relay', [
  ['refuses callers that are not its own page, with a JSON envelope', async () => {
    const cases = [
      ['no client header', { headers: pageHeaders({ 'X-ORVEX-Client': 'other' }) }, 403],
      ['another host', { headers: pageHeaders({ Host: `localhost:${port}` }) }, 403],
      ['another origin', { headers: pageHeaders({ Origin: 'http://evil.example' }) }, 403],
      ['no origin', { headers: { 'X-ORVEX-Client': 'local', Host: address } }, 403],
      ['GET on the API', { method: 'GET', headers: pageHeaders() }, 405],
      ['a body that is not JSON', { headers: pageHeaders(), body: '{' }, 400],
      ['a JSON list', { headers: pageHeaders(), body: '[]' }, 400],
      ['a declared size over the limit', { headers: pageHeaders({ 'Content-Length': String(MAX_REQUEST_BYTES + 1) }) }, 413],
    ];
    for (const [name, options, status] of cases) {
      const answer = await send(options);
      check(answer.status === status, `${name}: status ${answer.status}`);
      check(answer.headers['content-type'].includes('application/json'), `${name}: JSON type`);
      check(typeof JSON.parse(answer.text).error === 'string', `${name}: envelope ${answer.text}`);
      check(answer.headers['access-control-allow-origin'] === undefined, `${name}: no CORS`);
    }
  }],
  ['serves the page under its policy and nothing outside the build folder', async () => {
    const page = await send({ method: 'GET', path: '/' });
    check(page.status === 200 && page.text.includes('<div id="root"></div>'), 'the start page');
    check(page.headers['content-security-policy'].includes("connect-src 'self'"), 'policy');
    check(/HttpOnly; SameSite=Strict/.test(page.headers['set-cookie']?.[0] ?? ''), 'cookie flags');
    for (const path of ['/../package.json', '/%2e%2e/package.json', '/missing.js']) {
      check((await send({ method: 'GET', path })).status === 404, `${path} is not served`);
    }
  }],
  ['keeps one session per cookie and never hands the token to the page', async () => {
    const register = JSON.stringify({
      command: 'auth',
      auth: { action: 'register', name: 'Eve', email: 'eve@example.com', password: 'correct horse battery', country: 'LK', phone: '1', business: 'B', business_type: 'retail', address: 'A' },
    });
    const first = await send({ headers: pageHeaders(), body: register });
    const cookie = first.headers['set-cookie'][0].split(';')[0];
    const signedIn = JSON.parse(first.text).data;
    check(signedIn.user.email === 'eve@example.com' && signedIn.token === null, `answer: ${first.text}`);
    const me = JSON.stringify({ command: 'auth', auth: { action: 'me' } });
    const mine = JSON.parse((await send({ headers: pageHeaders({ Cookie: cookie }), body: me })).text);
    check(mine.data?.user?.email === 'eve@example.com', `own session: ${JSON.stringify(mine)}`);
    const stranger = JSON.parse((await send({ headers: pageHeaders(), body: me })).text);
    check(stranger.error === 'AUTH_REQUIRED', `another browser: ${JSON.stringify(stranger)}`);
    const forged = JSON.parse((await send({ headers: pageHeaders(), body: JSON.stringify({ command: 'auth', auth: { action: 'me' }, session: 'guess' }) })).text);
    check(forged.error === 'AUTH_REQUIRED', 'a session in the body is not used');
    await send({ headers: pageHeaders({ Cookie: cookie }), body: JSON.stringify({ command: 'auth', auth: { action: 'logout' } }) });
    const after = JSON.parse((await send({ headers: pageHeaders({ Cookie: cookie }), body: me })).text);
    check(after.error === 'AUTH_REQUIRED', 'forgotten after logout');
  }],
  ['a refusal caused by an overlapping session change does not reach the page as AUTH_REQUIRED', async () => {
    const folder = await mkdtemp(join(tmpdir(), 'orvex-fake-bridge-'));
    const bridge = join(folder, 'bridge.cjs');
    await writeFile(bridge, FAKE_BRIDGE);
    await chmod(bridge, 0o755);
    process.env.FAKE_LOG = join(folder, 'log');
    const relay = await startRelay({ stockpipe: bridge, dist: 'dist', quiet: true });
    const to = `127.0.0.1:${relay.address().port}`;
    try {
      const cases = [
        ['the profile gives a new session', 'ok', { snapshot: { data: { products: [] } }, create_product: { error: 'Your session changed while this request was running. Try again.' } }, 2],
        ['the profile fails', 'fails', { snapshot: { error: 'AUTH_REQUIRED' }, create_product: { error: 'AUTH_REQUIRED' } }, 1],
      ];
      for (const [name, outcome, expected, snapshotRuns] of cases) {
        await writeFile(process.env.FAKE_LOG, '');
        const signIn = await send({ headers: pageHeaders({}, to), body: JSON.stringify({ command: 'auth', auth: { action: 'login' } }) }, relay.address().port);
        const headers = pageHeaders({ Cookie: signIn.headers['set-cookie'][0].split(';')[0] }, to);
        const post = (body) => send({ headers, body: JSON.stringify(body) }, relay.address().port).then((answer) => JSON.parse(answer.text));
        const profile = post({ command: 'auth', auth: { action: 'complete_google', address: outcome } });
        await new Promise((wake) => setTimeout(wake, 150));
        const [snapshot, create] = await Promise.all([post({ command: 'snapshot' }), post({ command: 'create_product' })]);
        await profile;
        check(JSON.stringify({ snapshot, create_product: create }) === JSON.stringify(expected), `${name}: ${JSON.stringify({ snapshot, create })}`);
        const runs = (await readFile(process.env.FAKE_LOG, 'utf8')).trim().split('\n').map((line) => JSON.parse(line));
        check(runs.filter(([command]) => command === 'snapshot').length === snapshotRuns, `${name}: ${JSON.stringify(runs)}`);
      }
    } finally {
      relay.close();
      await rm(folder, { recursive: true, force: true });
    }
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
