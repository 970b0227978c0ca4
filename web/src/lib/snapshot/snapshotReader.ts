// Reads snapshot answers in the snapshot worker (snapshotWorker.ts): a
// changed answer arrives parsed, in pieces that are put together here, and
// is given to the caller once its last piece is in. The worker is kept
// from one read to the next, its code for reading an answer's bytes
// compiled by then: a fresh worker for each read gave back memory of
// about a third of the answer's size between reads, and read each changed
// answer of a large workspace about a tenth slower. Once no read is
// waiting it is told to make the movement columns for the next answer.
// A held answer's socket is opened here once the worker asks for it, and
// each of its messages is moved to the worker as it comes: read by the
// worker's own socket, WebKit copied every message on this thread on its
// way there and the worker made a fresh copy of it again, about a third
// of the worker's time on a large answer. Where no worker can be had (a
// test runner, a web view that refuses to start it) the same reading runs
// here. A failure comes back with the name and message it had in the
// worker, so callers see the same text form either way. Single script
// thread.
import { openHeldAnswer } from '../desktop';
import {
  failureOf as passedFailure,
  giveBack,
  pieceBytes,
  readSnapshotText,
  snapshotTextFrom,
  type SnapshotPiece,
  type RelayAnswered,
  type SnapshotReading,
  type SnapshotSource,
} from './snapshotAnswer';
import { SnapshotAssembly, type ParsedPieces } from './snapshotAssembly';

// `knownHead`: the first bytes of the answer whose digest is `known`;
// `movements`: how many the last answer read held (the next most likely
// holds as many).
// A held answer's socket is read here and its messages passed on
// (SnapshotRelay). `reuse`: the page holds what the reading of
// the known answer parsed, and takes each piece of bytes with its sum
// (otherwise the pieces go at once, and their sums with the read's end).
export type SnapshotAsk = {
  id: number;
  source: SnapshotSource;
  known: string | null;
  knownHead?: Uint8Array | null;
  movements?: number;
  reuse?: boolean;
};
// What the socket of a relayed answer told: opened, a message, closed.
export type SnapshotRelay = { relay: number } & ({ open: true } | { bytes: ArrayBuffer } | { close: number });
// Told to the worker once no read waits (and to a fresh one): make the
// columns for as many movements as the last answer held, before the next
// read is asked of it.
export type SnapshotPrepare = { prepare: number };
// A piece of bytes comes with their digest (`sum`, see
// ParsedPieces) when the read reuses; otherwise a changed read ends with
// the sums of its pieces of bytes, in their order (null for one that could
// not be worked out). `socket` asks for a relayed answer's socket to be
// opened as the read starts, or closed when the read stops taking its
// bytes.
export type SnapshotReply =
  | { id: number; piece: SnapshotPiece; sum?: string }
  | { id: number; read: { unchanged: boolean; digest: string; head?: Uint8Array; sums?: (string | null)[]; relay?: RelayAnswered } }
  | { id: number; failure: { name: string; message: string } | { text: string } }
  | { id: number; socket: 'open' | 'close' };

// `broken`: a piece that could not be taken in (its text is not JSON); the
// read fails with it once the worker is done. `earlier`: what the reading of
// the known answer parsed, where this page read it.
type Waiting = {
  ask: SnapshotAsk;
  pieces: SnapshotAssembly | null;
  earlier: ParsedPieces | null;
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
// The sockets of relayed answers still open, by read.
const sockets = new Map<number, () => void>();
// What the reading of the last changed answer parsed, and that answer's
// digest: a read that knows that answer takes again what is the same.
let lastParsed: { digest: string; parsed: ParsedPieces } | null = null;

// Lets go of the rows kept from the last answer read (the page no longer
// shows it: its session ended).
export function forgetParsedPieces(): void {
  lastParsed = null;
}

function closeSocket(id: number) {
  sockets.get(id)?.();
  sockets.delete(id);
}

function failureOf(reply: Extract<SnapshotReply, { failure: unknown }>['failure']): unknown {
  return 'text' in reply ? reply.text : passedFailure(reply);
}

// Opens the socket of a relayed answer, as the worker asks once it reads,
// and passes what it tells on to the worker.
function relaySocket({ id, source }: SnapshotAsk) {
  const reader = worker;
  if (reader === null || source.kind !== 'held' || sockets.has(id)) return;
  const relay = (told: SnapshotRelay, transfer: Transferable[] = []) => reader.postMessage(told, transfer);
  sockets.set(
    id,
    openHeldAnswer(source.url, {
      open: () => relay({ relay: id, open: true }),
      message: (bytes) => relay({ relay: id, bytes }, [bytes]),
      close: (code) => {
        sockets.delete(id);
        relay({ relay: id, close: code });
      },
    }),
  );
}

function prepareIfIdle() {
  if (waiting.size > 0 || lastMovements === 0) return;
  worker?.postMessage({ prepare: lastMovements } satisfies SnapshotPrepare);
}

function onReply(event: MessageEvent<SnapshotReply>) {
  answered = true;
  const reply = event.data;
  const entry = waiting.get(reply.id);
  if ('socket' in reply) return reply.socket === 'open' && entry !== undefined ? relaySocket(entry.ask) : closeSocket(reply.id);
  if (!entry) return;
  if ('piece' in reply) {
    if (entry.broken !== undefined) return;
    if ('movements' in reply.piece) lastMovements = reply.piece.movements.length;
    try {
      (entry.pieces ??= new SnapshotAssembly(entry.earlier)).add(reply.piece, reply.sum ?? null);
    } catch (failure) {
      entry.broken = failure;
      entry.pieces = null;
    }
    // The piece's bytes were moved here and have been read: every section
    // but the movements comes so, several megabytes of a large answer.
    const bytes = pieceBytes(reply.piece);
    if (bytes !== null) giveBack(bytes);
    return;
  }
  waiting.delete(reply.id);
  closeSocket(reply.id);
  prepareIfIdle();
  if ('failure' in reply) return entry.fail(failureOf(reply.failure));
  if (entry.broken !== undefined) return entry.fail(entry.broken);
  const { unchanged, digest, head } = reply.read;
  if (head !== undefined && !heads.has(digest)) {
    heads.set(digest, head);
    for (const old of heads.keys()) if (heads.size > HEADS_KEPT) heads.delete(old);
  }
  if (!unchanged && entry.pieces !== null) {
    if (reply.read.sums !== undefined) entry.pieces.addSums(reply.read.sums);
    lastParsed = { digest, parsed: entry.pieces.parsed };
  }
  const { relay } = reply.read;
  entry.done(unchanged ? { unchanged, digest } : { unchanged, digest, data: entry.pieces?.value, ...(relay !== undefined ? { relay } : {}) });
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
  for (const id of [...sockets.keys()]) closeSocket(id);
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
  // Rows kept from any other answer than the one shown are let go.
  if (lastParsed !== null && lastParsed.digest !== known) lastParsed = null;
  const earlier = lastParsed !== null && lastParsed.parsed.size > 0 ? lastParsed.parsed : null;
  if (earlier !== null) ask.reuse = true;
  return new Promise((done, fail) => {
    waiting.set(ask.id, { ask, pieces: null, earlier, done, fail });
    reader.postMessage(ask);
  });
}
