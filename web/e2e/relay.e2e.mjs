// The relay's own checks, spoken to directly over loopback HTTP.
import { request as httpRequest } from 'node:http';
import { check, run, startWorld } from './harness.mjs';

const world = await startWorld();
const { port } = new URL(world.url);
const address = `127.0.0.1:${port}`;

function send({ method = 'POST', path = '/api/inventory', headers = {}, body = '' }) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port, method, path, headers }, (response) => {
      const pieces = [];
      response.on('data', (piece) => pieces.push(piece));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, text: Buffer.concat(pieces).toString() }));
    });
    request.on('error', fail);
    request.end(body);
  });
}

const pageHeaders = (extra = {}) => ({ 'X-ORVEX-Client': 'local', Host: address, Origin: `http://${address}`, 'Content-Type': 'application/json', ...extra });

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
      ['a declared size over the limit', { headers: pageHeaders({ 'Content-Length': '73400321' }) }, 413],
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
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
