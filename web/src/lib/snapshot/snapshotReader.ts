// Reads snapshot answers in the snapshot worker (snapshotWorker.ts): a
// changed answer arrives parsed, in pieces that are put together here, and
// is given to the caller once its last piece is in. The worker is kept
// from one read to the next, its code for reading an answer's bytes
// compiled by then: a fresh worker for each read gave back memory of
// about a third of the answer's size between reads, and read each changed
// answer of a large workspace about a tenth slower. Once no read is
// waiting it is told to make the movement columns for the next answer.
// Where no worker can be had (a test runner, a web view that refuses to
// start it) the same reading runs here. A failure comes back with the name
// and message it had in the worker, so callers see the same text form
// either way. Single script thread.
import { dictionaryOfText, type DictionaryText } from './movementLedger';
import {
  readSnapshotText,
  SnapshotAssembly,
  snapshotTextFrom,
  type SnapshotPiece,
  type SnapshotReading,
  type SnapshotSource,
} from './snapshotAnswer';

// `knownHead`: the first bytes of the answer whose digest is `known`;
// `movements`: how many the last answer read held (the next most likely
// holds as many).
export type SnapshotAsk = { id: number; source: SnapshotSource; known: string | null; knownHead?: Uint8Array | null; movements?: number };
// Told to the worker once no read waits (and to a fresh one): make the
// columns for as many movements as the last answer held, before the next
// read is asked of it.
export type SnapshotPrepare = { prepare: number };
// A piece of movements comes with its dictionary as one text, where it can.
export type SnapshotReply =
  | { id: number; piece: SnapshotPiece; dictionary?: DictionaryText }
  | { id: number; read: { unchanged: boolean; digest: string; head?: Uint8Array } }
  | { id: number; failure: { name: string; message: string } | { text: string } };

// `broken`: a piece that could not be taken in (its text is not JSON); the
// read fails with it once the worker is done.
type Waiting = {
  ask: SnapshotAsk;
  pieces: SnapshotAssembly | null;
  broken?: unknown;
  done: (reading: SnapshotReading) => void;
  fail: (failure: unknown) => void;
};

let worker: Worker | null = null;
// Set once a worker has failed to start: reads run here from then on.
let workerRefused = typeof Worker === 'undefined';
// Whether a worker has ever replied: after that a broken worker is not
// taken for one that cannot start.
let answered = false;
let asked = 0;
const waiting = new Map<number, Waiting>();
// The first bytes of the last few answers the worker read, by digest.
const heads = new Map<string, Uint8Array>();
const HEADS_KEPT = 4;
// How many movements the last answer taken in held.
let lastMovements = 0;

function failureOf(reply: Extract<SnapshotReply, { failure: unknown }>['failure']): unknown {
  if ('text' in reply) return reply.text;
  const kind = reply.name === 'SyntaxError' ? SyntaxError : reply.name === 'TypeError' ? TypeError : Error;
  return new kind(reply.message);
}

function prepareIfIdle() {
  if (waiting.size > 0 || lastMovements === 0) return;
  worker?.postMessage({ prepare: lastMovements } satisfies SnapshotPrepare);
}

function onReply(event: MessageEvent<SnapshotReply>) {
  answered = true;
  const reply = event.data;
  const entry = waiting.get(reply.id);
  if (!entry) return;
  if ('piece' in reply) {
    if (entry.broken !== undefined) return;
    if ('movements' in reply.piece) {
      lastMovements = reply.piece.movements.length;
      if (reply.dictionary !== undefined) reply.piece.movements.dictionary = dictionaryOfText(reply.dictionary);
    }
    try {
      (entry.pieces ??= new SnapshotAssembly()).add(reply.piece);
    } catch (failure) {
      entry.broken = failure;
      entry.pieces = null;
    }
    return;
  }
  waiting.delete(reply.id);
  prepareIfIdle();
  if ('failure' in reply) return entry.fail(failureOf(reply.failure));
  if (entry.broken !== undefined) return entry.fail(entry.broken);
  const { unchanged, digest, head } = reply.read;
  if (head !== undefined && !heads.has(digest)) {
    heads.set(digest, head);
    for (const old of heads.keys()) if (heads.size > HEADS_KEPT) heads.delete(old);
  }
  entry.done(unchanged ? { unchanged, digest } : { unchanged, digest, data: entry.pieces?.value });
}

// A worker that never answered could not start (its script refused, say):
// what it was asked is read here instead. One that broke later fails what
// it was asked, and the next read starts a new one.
function onBroken(event: ErrorEvent) {
  event.preventDefault();
  worker?.terminate();
  worker = null;
  const pending = [...waiting.values()];
  waiting.clear();
  if (!answered) {
    workerRefused = true;
    for (const entry of pending) readHere(entry.ask.source, entry.ask.known).then(entry.done, entry.fail);
    return;
  }
  for (const entry of pending) entry.fail(new Error(event.message || 'The snapshot reader stopped.'));
}

async function readHere(source: SnapshotSource, known: string | null): Promise<SnapshotReading> {
  return readSnapshotText(await snapshotTextFrom(source, known));
}

function startWorker(): Worker | null {
  if (worker !== null || workerRefused) return worker;
  try {
    worker = new Worker(new URL('./snapshotWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerRefused = true;
    return null;
  }
  worker.onmessage = onReply;
  worker.onerror = onBroken;
  if (lastMovements > 0) worker.postMessage({ prepare: lastMovements } satisfies SnapshotPrepare);
  return worker;
}

export function readSnapshotInWorker(source: SnapshotSource, known: string | null): Promise<SnapshotReading> {
  const reader = startWorker();
  if (reader === null) return readHere(source, known);
  asked += 1;
  const ask: SnapshotAsk = {
    id: asked,
    source,
    known,
    knownHead: known === null ? null : (heads.get(known) ?? null),
    movements: lastMovements,
  };
  return new Promise((done, fail) => {
    waiting.set(ask.id, { ask, pieces: null, done, fail });
    reader.postMessage(ask);
  });
}
