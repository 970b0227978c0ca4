// The page's one way to the request service: the desktop bridge command
// inside the desktop program, the local relay's "/api/inventory" in a
// browser. It also owns the session token, which lives only in this
// module's memory. Single script thread; overlapping calls are allowed and
// the last answer to arrive decides the token. Every failure leaves here
// as a RequestFailure with its kind.
//
// What a request does to the session, and when a refusal is stale rather
// than the end of the session, is sessionRule.mjs's rule; the relay applies
// the same module to each browser's session.
import {
  readDesktopSnapshot,
  type SnapshotReading,
  readSnapshotInWorker,
  forgetParsedPieces,
  mustBeReadWhole,
} from '../snapshot';
import { requestFailure } from './failure';
import { declaresJson, envelopeData, postToRelay, relayRequest, requireJson, type Envelope } from './relay';
import { SESSION_CHANGED, answerToken, endsSession, isStaleRefusal, resendsAfterStaleRefusal } from './sessionRule.mjs';
import { dropHeldAnswer, invokeCommand, invokeCommandHeld, isDesktopShell } from '../desktop';

export { RELAY_UNAVAILABLE, REQUEST_FAILED } from './relay';
export type { SnapshotReading } from '../snapshot';
export const SIGNED_OUT_EVENT = 'orvex-signed-out';
export { SESSION_CHANGED } from './sessionRule.mjs';

type Fields = Record<string, unknown>;

// A long text the page holds in pieces (a backup's Base64). In a browser it
// goes into the request body as the pieces themselves, never joined into one
// string: joining and serialising tens of megabytes would hold the page for
// seconds and keep several copies in memory. Its characters must need no
// escaping inside a JSON string.
export class TextPieces {
  constructor(readonly pieces: readonly Blob[]) {}

  text(): Promise<string> {
    return new Blob([...this.pieces]).text();
  }
}

// The desktop bridge takes one JSON value: pieces become their text there.
async function joinedPieces(fields: Fields): Promise<Fields> {
  if (!Object.values(fields).some((value) => value instanceof TextPieces)) return fields;
  const joined: Fields = {};
  for (const [name, value] of Object.entries(fields)) joined[name] = value instanceof TextPieces ? await value.text() : value;
  return joined;
}

// The browser's request body: the JSON text, or a Blob of that text around
// the pieces of each TextPieces field, in place.
function requestBody(fields: Fields, command: string): string | Blob {
  const mark = `\u0000${crypto.randomUUID()}\u0000`;
  const held: TextPieces[] = [];
  const text = JSON.stringify({ ...fields, command }, (_name, value: unknown) => {
    if (!(value instanceof TextPieces)) return value;
    held.push(value);
    return mark;
  });
  if (held.length === 0) return text;
  const quotedMark = JSON.stringify(mark);
  const parts: BlobPart[] = [];
  let rest = text;
  for (const value of held) {
    const at = rest.indexOf(quotedMark);
    parts.push(rest.slice(0, at), '"', ...value.pieces, '"');
    rest = rest.slice(at + quotedMark.length);
  }
  parts.push(rest);
  return new Blob(parts);
}

let sessionToken: string | null = null;

export function currentSessionToken(): string | null {
  return sessionToken;
}

// For tests: a fresh page load has no session.
export function forgetSessionForTest(): void {
  sessionToken = null;
}

// What a desktop answer does to the session.
function adoptAnswer(command: string, fields: Fields, answer: unknown): void {
  const token = answerToken(answer);
  if (token !== null) sessionToken = token;
  if (endsSession({ ...fields, command })) sessionToken = null;
}

async function desktopRequest(command: string, fields: Fields, session: string | null): Promise<unknown> {
  const request = { ...(await joinedPieces(fields)), command, session };
  const answer = await invokeCommand('inventory_request', { request });
  adoptAnswer(command, fields, answer);
  return answer;
}

async function browserRequest(command: string, fields: Fields): Promise<unknown> {
  const response = await postToRelay(requestBody(fields, command));
  requireJson(declaresJson(response));
  return envelopeData((await response.json()) as Envelope, response.ok);
}

// A desktop snapshot load. A large answer waits in the shell under a
// one-time address with its digest: one equal to the snapshot shown is
// never fetched (moving tens of megabytes between the processes was most of
// an unchanged refresh's cost), and the shell is told to forget it; a
// changed one the snapshot worker fetches and reads. A small answer comes
// with the reply and is compared here. Either way its text is dropped when
// the reading returns. A held answer is read as it arrives without its
// bytes being kept; one that turns out to need a reading of its whole text
// is asked for once more and read so.
async function desktopSnapshot(session: string | null, known: string | null): Promise<SnapshotReading> {
  for (let whole = false; ; whole = true) {
    const answer = await invokeCommandHeld('inventory_request', { request: { command: 'snapshot', session } });
    if (!('url' in answer)) return readDesktopSnapshot(answer.text, known);
    if (known !== null && answer.digest === known) {
      dropHeldAnswer(answer.url);
      return { unchanged: true, digest: known };
    }
    try {
      return await readSnapshotInWorker({ kind: 'held', url: answer.url, digest: answer.digest ?? null, ...(whole ? { whole } : {}) }, known);
    } catch (failure) {
      if (whole || !mustBeReadWhole(failure)) throw failure;
    }
  }
}

// The `auth` requests now running: any of them may replace the session.
const runningAuth = new Set<Promise<unknown>>();

function send(command: string, fields: Fields, session: string | null): Promise<unknown> {
  // Rows kept from the last snapshot read are let go with the session.
  if (endsSession({ ...fields, command })) forgetParsedPieces();
  const call = isDesktopShell() ? desktopRequest(command, fields, session) : browserRequest(command, fields);
  if (command === 'auth') {
    runningAuth.add(call);
    const settled = () => void runningAuth.delete(call);
    call.then(settled, settled);
  }
  return call;
}

// Sends with the current session by `send` and examines a failure: a
// refusal that a newer session has made stale is sent again once when it
// is a snapshot load, else fails as `session-changed`; any other refusal
// signs the page out before the caller hears of it.
async function underSessionRules<T>(command: string, send: (session: string | null) => Promise<T>): Promise<T> {
  for (let resent = false; ; resent = true) {
    const sentWith = sessionToken;
    const call = send(sentWith);
    try {
      return await call;
    } catch (raw) {
      const failure = requestFailure(raw);
      if (failure.kind !== 'auth-required') throw failure;
      await Promise.allSettled([...runningAuth].filter((other) => other !== call));
      if (isStaleRefusal(sentWith, sessionToken)) {
        if (resendsAfterStaleRefusal(command, resent)) continue;
        throw requestFailure(new Error(SESSION_CHANGED));
      }
      sessionToken = null;
      forgetParsedPieces();
      window.dispatchEvent(new Event(SIGNED_OUT_EVENT));
      throw failure;
    }
  }
}

export function inventoryRequest(command: string, fields: Fields = {}): Promise<unknown> {
  return underSessionRules(command, (session) => send(command, fields, session));
}

// A browser snapshot load: the snapshot worker sends the request and reads
// the answer as it arrives, and how the relay answered is judged here by
// the rules of every request. Only a successful envelope is ever known to
// the caller, so bytes equal to it are a success too.
async function browserSnapshot(known: string | null): Promise<SnapshotReading> {
  const reading = await readSnapshotInWorker({ kind: 'relay', request: relayRequest(requestBody({}, 'snapshot')) }, known);
  if (reading.unchanged) return reading;
  const answered = reading.relay ?? { ok: false, json: true };
  requireJson(answered.json);
  return { unchanged: false, digest: reading.digest, data: envelopeData({ data: reading.data, error: answered.error }, answered.ok) };
}

// The workspace's snapshot load. `known` is the digest of the snapshot the
// caller shows: an answer with the same bytes comes back as unchanged,
// without being parsed; the caller keeps no answer text. The snapshot
// worker reads the answer (in the desktop program, a large one).
export function snapshotRequest(known: string | null): Promise<SnapshotReading> {
  return underSessionRules('snapshot', async (session) => {
    if (!isDesktopShell()) return browserSnapshot(known);
    const reading = await desktopSnapshot(session, known);
    if (!reading.unchanged) adoptAnswer('snapshot', {}, reading.data);
    return reading;
  });
}

export function authRequest(action: { action: string } & Fields): Promise<unknown> {
  return inventoryRequest('auth', { auth: action });
}
