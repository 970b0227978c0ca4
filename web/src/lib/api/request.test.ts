import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REQUEST_FAILED, RELAY_UNAVAILABLE, SESSION_CHANGED, SIGNED_OUT_EVENT, TextPieces, authRequest, currentSessionToken, forgetSessionForTest, inventoryRequest, snapshotRequest } from './request';
import { digestOfAnswer } from '@/testing/answerDigest';
import { exportBackup } from './api';
import { failureMessage } from './failure';

// A window with the shell's globals (desktop mode) or without (browser mode).
// `invoke` gives an answer's value; the shell hands over its text.
function installWindow(invoke?: (command: string, args: unknown) => Promise<unknown>) {
  const target = new EventTarget();
  const shellInvoke = invoke && ((command: string, args: unknown) => invoke(command, args).then((answer) => ({ text: JSON.stringify(answer) })));
  const win = Object.assign(target, shellInvoke ? { __ORVEX_DESKTOP__: true, __ORVEX__: { invoke: shellInvoke } } : {});
  vi.stubGlobal('window', win);
  return win;
}

function jsonAnswer(status: number, body: unknown, type = 'application/json') {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'Content-Type': type } });
}

beforeEach(() => forgetSessionForTest());
afterEach(() => vi.unstubAllGlobals());

describe('desktop mode', () => {
  it('composes fields, then command, then session, so callers cannot override either', async () => {
    const invoke = vi.fn().mockResolvedValueOnce({ token: 'T1' }).mockResolvedValue({ ok: true });
    installWindow(invoke);
    await authRequest({ action: 'login' });
    await inventoryRequest('snapshot', { command: 'evil', session: 'forged', extra: 1 });
    await inventoryRequest('snapshot');
    expect(invoke.mock.calls[0]).toEqual(['inventory_request', { request: { auth: { action: 'login' }, command: 'auth', session: null } }]);
    expect(invoke.mock.calls[1]?.[1]).toEqual({ request: { command: 'snapshot', session: 'T1', extra: 1 } });
    expect(Object.keys((invoke.mock.calls[1]?.[1] as { request: object }).request)).toEqual(['command', 'session', 'extra']);
    expect(invoke.mock.calls[2]?.[1]).toEqual({ request: { command: 'snapshot', session: 'T1' } });
  });

  it.each([
    ['a non-empty token is adopted', 'auth', { action: 'me' }, { token: 'NEW' }, 'NEW'],
    ['a null token leaves the session', 'auth', { action: 'me' }, { token: null, user: {} }, 'OLD'],
    ['an empty token leaves the session', 'auth', { action: 'login' }, { token: '' }, 'OLD'],
    ['a null answer leaves the session', 'snapshot', undefined, null, 'OLD'],
    ['logout drops the session after reading the answer', 'auth', { action: 'logout' }, { token: 'NEW' }, null],
    ['restore_backup drops the session', 'restore_backup', undefined, {}, null],
  ])('%s', async (_name, command, action, answer, expected) => {
    const invoke = vi.fn().mockResolvedValueOnce({ token: 'OLD' }).mockResolvedValueOnce(answer);
    installWindow(invoke);
    await inventoryRequest('auth', { auth: { action: 'login' } });
    await inventoryRequest(command, action ? { auth: action } : {});
    expect(currentSessionToken()).toBe(expected);
  });

  it('a failed logout keeps the session; AUTH_REQUIRED inside a longer text signs out before the caller hears', async () => {
    const order: string[] = [];
    const invoke = vi
      .fn()
      .mockResolvedValueOnce({ token: 'OLD' })
      .mockRejectedValueOnce('Database is busy')
      .mockRejectedValueOnce('Session ended: AUTH_REQUIRED (expired)');
    const win = installWindow(invoke);
    win.addEventListener(SIGNED_OUT_EVENT, () => order.push(`event, token ${String(currentSessionToken())}`));
    await inventoryRequest('auth', { auth: { action: 'login' } });
    await expect(authRequest({ action: 'logout' })).rejects.toMatchObject({ kind: 'service', text: 'Database is busy' });
    expect(currentSessionToken()).toBe('OLD');
    await inventoryRequest('snapshot').catch((failure) => order.push(`caller: ${String(failure)}`));
    expect(order).toEqual(['event, token null', 'caller: Session ended: AUTH_REQUIRED (expired)']);
  });
});

describe('desktop mode: a refusal that overlaps a session change', () => {
  // Signed in with OLD; completing the profile is under way and will be
  // answered with NEW (or fail); meanwhile `command`, sent with OLD, is
  // refused. `resentAnswer` is what the service says to a second sending.
  async function overlap(command: string, profileAnswer: 'NEW' | 'fails', resentAnswer: 'data' | 'refused') {
    let finishProfile: () => void = () => {};
    const sent: Array<{ command: string; session: unknown }> = [];
    const invoke = vi.fn((_name: string, args: unknown) => {
      const request = (args as { request: { command: string; session: unknown; auth?: { action: string } } }).request;
      sent.push({ command: request.auth?.action ?? request.command, session: request.session });
      if (request.auth?.action === 'login') return Promise.resolve({ token: 'OLD' });
      if (request.auth?.action === 'complete_google')
        return new Promise((done, fail) => {
          finishProfile = () => (profileAnswer === 'NEW' ? done({ token: 'NEW', user: {} }) : fail('Database is busy'));
        });
      if (request.session === 'NEW' && resentAnswer === 'data') return Promise.resolve({ products: [] });
      return Promise.reject('AUTH_REQUIRED');
    });
    const win = installWindow(invoke);
    const events: string[] = [];
    win.addEventListener(SIGNED_OUT_EVENT, () => events.push('signed out'));
    await authRequest({ action: 'login' });
    const profile = authRequest({ action: 'complete_google' }).catch(() => undefined);
    const sending = command === 'snapshot' ? snapshotRequest(null).then((reading) => (reading.unchanged ? undefined : reading.data)) : inventoryRequest(command);
    const outcome = sending.then(
      (value) => ({ value }),
      (failure) => ({ failure: String(failure) }),
    );
    // Let the refusal arrive first, then the profile's answer.
    await new Promise((wake) => setTimeout(wake, 0));
    finishProfile();
    await profile;
    return { outcome: await outcome, events, sent: sent.filter((one) => one.command !== 'login' && one.command !== 'complete_google'), token: currentSessionToken() };
  }

  it('a snapshot load is sent again with the new session and the page stays signed in', async () => {
    expect(await overlap('snapshot', 'NEW', 'data')).toEqual({
      outcome: { value: { products: [] } },
      events: [],
      sent: [
        { command: 'snapshot', session: 'OLD' },
        { command: 'snapshot', session: 'NEW' },
      ],
      token: 'NEW',
    });
  });

  it.each([
    ['another command is not sent again and fails with its own text', 'create_product', 'NEW', 'data', `Error: ${SESSION_CHANGED}`, [], 'NEW', 1],
    ['no new session arrived: the refusal stands and signs out', 'snapshot', 'fails', 'data', 'AUTH_REQUIRED', ['signed out'], null, 1],
    ['the second sending is refused too: signed out', 'snapshot', 'NEW', 'refused', 'AUTH_REQUIRED', ['signed out'], null, 2],
  ])('%s', async (_name, command, profileAnswer, resentAnswer, failure, events, token, sendings) => {
    const seen = await overlap(command, profileAnswer as 'NEW' | 'fails', resentAnswer as 'data' | 'refused');
    expect(seen.outcome).toEqual({ failure });
    expect(seen.events).toEqual(events);
    expect(seen.token).toBe(token);
    expect(seen.sent.filter((one) => one.command === command)).toHaveLength(sendings);
  });
});

describe('browser mode', () => {
  it('posts fields then command with both headers, no-store and same-origin credentials, and no session', async () => {
    installWindow();
    const fetch = vi.fn().mockResolvedValue(jsonAnswer(200, { data: { token: 'T' } }));
    vi.stubGlobal('fetch', fetch);
    await inventoryRequest('auth', { auth: { action: 'me' }, command: 'evil', session: 'kept as sent' });
    const [url, init] = fetch.mock.calls[0] ?? [];
    expect(url).toBe('/api/inventory');
    expect(init).toMatchObject({
      method: 'POST',
      cache: 'no-store',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
    });
    expect(init.body).toBe('{"auth":{"action":"me"},"command":"auth","session":"kept as sent"}');
    expect(currentSessionToken()).toBeNull();
  });

  it.each([
    ['200 with an empty error resolves with data', jsonAnswer(200, { data: [1], error: '' }), { value: [1] }],
    ['200 with a null data resolves with null', jsonAnswer(200, { data: null }), { value: null }],
    ['a charset after the JSON type is accepted', jsonAnswer(200, { data: 7 }, 'application/json; charset=utf-8'), { value: 7 }],
    ['500 with data and no error fails', jsonAnswer(500, { data: 1 }), { failure: `Error: ${REQUEST_FAILED}` }],
    ['200 with an error text fails with it', jsonAnswer(200, { error: 'Email is taken.' }), { failure: 'Error: Email is taken.' }],
    ['401 AUTH_REQUIRED fails and signs out', jsonAnswer(401, { error: 'AUTH_REQUIRED' }), { failure: 'Error: AUTH_REQUIRED', signedOut: true }],
    ['an HTML page means the relay is missing', jsonAnswer(200, '<html></html>', 'text/html'), { failure: `Error: ${RELAY_UNAVAILABLE}` }],
    ['no content type means the relay is missing', new Response('{}', { status: 200, headers: {} }), { failure: `Error: ${RELAY_UNAVAILABLE}` }],
  ])('%s', async (_name, response, expected: { value?: unknown; failure?: string; signedOut?: boolean }) => {
    if (response.headers.get('Content-Type') === 'text/plain;charset=UTF-8') response.headers.delete('Content-Type');
    const win = installWindow();
    let signedOut = false;
    win.addEventListener(SIGNED_OUT_EVENT, () => (signedOut = true));
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(response));
    const outcome = await inventoryRequest('snapshot').then(
      (value) => ({ value }),
      (failure) => ({ failure: String(failure) }),
    );
    expect(outcome).toEqual(expected.failure ? { failure: expected.failure } : { value: expected.value });
    expect(signedOut).toBe(expected.signedOut === true);
  });

  it('relays the parse error of a body that is not JSON', async () => {
    installWindow();
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(jsonAnswer(200, 'not json')));
    await expect(inventoryRequest('snapshot')).rejects.toMatchObject({ kind: 'transport', raw: expect.any(SyntaxError) });
  });

  it.each([
    ['200 with an error text fails with it', jsonAnswer(200, { error: 'Database is locked' }), 'Error: Database is locked', false],
    ['AUTH_REQUIRED signs out', jsonAnswer(200, { error: 'AUTH_REQUIRED' }), 'Error: AUTH_REQUIRED', true],
    ['an HTML page means the relay is missing', jsonAnswer(200, '<html></html>', 'text/html'), `Error: ${RELAY_UNAVAILABLE}`, false],
  ])('a snapshot load keeps the rules of every request: %s', async (_name, response, failure, signedOut) => {
    const win = installWindow();
    let signals = 0;
    win.addEventListener(SIGNED_OUT_EVENT, () => (signals += 1));
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(response));
    await expect(snapshotRequest(null).catch((caught) => Promise.reject(String(caught)))).rejects.toBe(failure);
    expect(signals).toBe(signedOut ? 1 : 0);
  });

  it('a snapshot load posts the same request and says unchanged for the digest it was given', async () => {
    installWindow();
    const body = JSON.stringify({ data: { products: [1] } });
    const fetch = vi.fn(() => Promise.resolve(jsonAnswer(200, body)));
    vi.stubGlobal('fetch', fetch);
    const first = await snapshotRequest(null);
    expect(first).toMatchObject({ unchanged: false, data: { products: [1] } });
    expect(await snapshotRequest(first.digest)).toEqual({ unchanged: true, digest: first.digest });
    expect(fetch.mock.calls[1]).toEqual(fetch.mock.calls[0]);
    expect(fetch.mock.calls[0]).toMatchObject(['/api/inventory', { method: 'POST', body: '{"command":"snapshot"}', cache: 'no-store' }]);
  });
});

describe('desktop mode: the snapshot load', () => {
  it('sends only command and session, and parses an answer only when its digest differs', async () => {
    const invoke = vi.fn().mockResolvedValueOnce({ token: 'T1' }).mockResolvedValue({ products: [7] });
    installWindow(invoke);
    await authRequest({ action: 'login' });
    const parse = vi.spyOn(JSON, 'parse');
    const first = await snapshotRequest(null);
    const again = await snapshotRequest(first.digest);
    expect(invoke.mock.calls[1]?.[1]).toEqual({ request: { command: 'snapshot', session: 'T1' } });
    expect(first).toMatchObject({ unchanged: false, data: { products: [7] } });
    expect(again).toEqual({ unchanged: true, digest: first.digest });
    expect(parse.mock.calls.filter(([text]) => String(text).startsWith('{"products"'))).toHaveLength(1);
    parse.mockRestore();
  });
});

// The shell's socket for a held answer: each address opened is recorded;
// one in `answers` sends its text and closes normally, any other closes
// before it opens, as the shell does for an address it no longer holds.
class ShellSocket {
  static answers = new Map<string, string>();
  static opened: string[] = [];
  binaryType = 'blob';
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: ArrayBuffer }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;

  constructor(url: string) {
    ShellSocket.opened.push(url);
    const text = ShellSocket.answers.get(url);
    queueMicrotask(() => {
      if (text === undefined) return this.onclose?.({ code: 1006 });
      this.onopen?.();
      this.onmessage?.({ data: new TextEncoder().encode(text).buffer as ArrayBuffer });
      this.onclose?.({ code: 1000 });
    });
  }

  close(): void {}
}

describe('desktop mode: a large snapshot held by the shell', () => {
  beforeEach(() => {
    ShellSocket.answers = new Map();
    ShellSocket.opened = [];
    vi.stubGlobal('WebSocket', ShellSocket);
  });

  it('is read once from its one-time address, read by digest, and a gone answer fails with the shell\'s text', async () => {
    const win = installWindow(vi.fn());
    const address = 'ws://127.0.0.1:5/answer/abc';
    const invoke = vi.fn().mockResolvedValue({ url: address });
    Object.assign((win as unknown as { __ORVEX__: object }).__ORVEX__, { invoke });
    ShellSocket.answers.set(address, JSON.stringify({ products: [{ id: 1 }] }));
    const first = await snapshotRequest(null);
    expect(first).toMatchObject({ unchanged: false, data: { products: [{ id: 1 }] } });
    expect(await snapshotRequest(first.digest)).toEqual({ unchanged: true, digest: first.digest });
    ShellSocket.answers.delete(address);
    await expect(snapshotRequest(first.digest)).rejects.toMatchObject({ text: 'The answer is no longer available.' });
    expect(ShellSocket.opened).toEqual(Array(3).fill(address));
  });

  // The digest the shell tells against the one shown ('answer' stands for
  // the answer's own digest): only an equal one skips the reading, and then
  // the shell is told to forget the answer.
  const text = JSON.stringify({ products: [{ id: 2 }] });
  const address = 'ws://127.0.0.1:5/answer/def';
  const older = 'f'.repeat(64);
  it.each([
    { case: 'equal to the one shown', told: 'answer', shown: 'answer', opened: [`${address}?drop`], unchanged: true },
    { case: 'different from the one shown', told: 'answer', shown: older, opened: [address], unchanged: false },
    { case: 'told, with nothing shown yet', told: 'answer', shown: null, opened: [address], unchanged: false },
    { case: 'not told, the answer changed', told: undefined, shown: older, opened: [address], unchanged: false },
    { case: 'not told, the answer the same', told: null, shown: 'answer', opened: [address], unchanged: true },
  ])('digest $case', async ({ told, shown, opened, unchanged }) => {
    const win = installWindow(vi.fn());
    const digest = digestOfAnswer(text);
    const invoke = vi.fn().mockResolvedValue({ url: address, digest: told === 'answer' ? digest : told });
    Object.assign((win as unknown as { __ORVEX__: object }).__ORVEX__, { invoke });
    ShellSocket.answers.set(address, text);
    const reading = await snapshotRequest(shown === 'answer' ? digest : shown);
    expect(ShellSocket.opened).toEqual(opened);
    expect(reading).toEqual(unchanged ? { unchanged, digest } : { unchanged, digest, data: { products: [{ id: 2 }] } });
  });
});

describe('desktop mode: any other large answer held by the shell', () => {
  beforeEach(() => {
    ShellSocket.answers = new Map();
    ShellSocket.opened = [];
    vi.stubGlobal('WebSocket', ShellSocket);
  });

  // A backup of a few megabytes comes held like a snapshot: its text is
  // read whole from the socket and parsed; a name no longer held fails
  // with the shell's text, as a plain string.
  const address = 'ws://127.0.0.1:5/answer/backup';
  const backup = 'QUJD'.repeat(1000);
  it.each([
    { case: 'is read whole and parsed', held: true, outcome: { ok: backup } },
    { case: 'fails with the shell\'s text once gone', held: false, outcome: { failure: 'The answer is no longer available.' } },
  ])('$case', async ({ held, outcome }) => {
    const win = installWindow(vi.fn());
    Object.assign((win as unknown as { __ORVEX__: object }).__ORVEX__, { invoke: vi.fn().mockResolvedValue({ url: address, digest: 'd'.repeat(64) }) });
    if (held) ShellSocket.answers.set(address, JSON.stringify({ data_base64: backup }));
    const read = exportBackup().then((ok) => ({ ok }), (failure: unknown) => ({ failure: failureMessage(failure) }));
    expect(await read).toEqual(outcome);
    expect(ShellSocket.opened).toEqual([address]);
  });
});

describe('a text in pieces', () => {
  // Other fields around it, with characters JSON must escape.
  const fields = () => ({
    before: 'say "hi"\n\u0000',
    data_base64: new TextPieces([new Blob(['QUJD']), new Blob(['']), new Blob(['REVG', 'Rw=='])]),
    after: { list: [1, 'x'] },
  });
  const joined = { before: 'say "hi"\n\u0000', data_base64: 'QUJDREVGRw==', after: { list: [1, 'x'] } };

  it('is sent in a browser as one Blob body equal to the JSON of the joined text', async () => {
    installWindow();
    const fetch = vi.fn().mockResolvedValue(jsonAnswer(200, { data: null }));
    vi.stubGlobal('fetch', fetch);
    await inventoryRequest('restore_backup', fields());
    const body = fetch.mock.calls[0]?.[1].body as Blob;
    expect(body).toBeInstanceOf(Blob);
    expect(await body.text()).toBe(JSON.stringify({ ...joined, command: 'restore_backup' }));
  });

  it('is joined for the desktop bridge', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    installWindow(invoke);
    await inventoryRequest('restore_backup', fields());
    expect(invoke.mock.calls[0]?.[1]).toEqual({ request: { ...joined, command: 'restore_backup', session: null } });
  });
});
