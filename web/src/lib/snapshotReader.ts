// Reads snapshot answers in the snapshot worker (snapshotWorker.ts), one
// worker for the page, started by a read. In the desktop program it is
// ended once no read waits on it: the buffers of an answer of tens of
// megabytes stayed alive in the idle worker until its own collector ran,
// beside the web view's own copies. A changed answer's text is parsed
// here, when it arrives. Where no worker can be
// had (a test runner, a web view that refuses to start it) the same reading
// runs here. A failure comes back with the name and message it had in the
// worker, so callers see the same text form either way. Single script
// thread.
import { readSnapshotText, snapshotTextFrom, type SnapshotReading, type SnapshotSource, type SnapshotText } from './snapshotAnswer';

export type SnapshotAsk = { id: number; source: SnapshotSource; known: string | null };
export type SnapshotReply =
  | { id: number; found: SnapshotText }
  | { id: number; failure: { name: string; message: string } | { text: string } };

type Waiting = { ask: SnapshotAsk; done: (reading: SnapshotReading) => void; fail: (failure: unknown) => void };

let worker: Worker | null = null;
// Set once a worker has failed to start: reads run here from then on.
let workerRefused = typeof Worker === 'undefined';
let answered = false;
let asked = 0;
const waiting = new Map<number, Waiting>();

function failureOf(reply: Extract<SnapshotReply, { failure: unknown }>['failure']): unknown {
  if ('text' in reply) return reply.text;
  const kind = reply.name === 'SyntaxError' ? SyntaxError : reply.name === 'TypeError' ? TypeError : Error;
  return new kind(reply.message);
}

function onReply(event: MessageEvent<SnapshotReply>) {
  answered = true;
  const reply = event.data;
  const entry = waiting.get(reply.id);
  if (!entry) return;
  waiting.delete(reply.id);
  if (waiting.size === 0 && entry.ask.source.kind === 'held') {
    worker?.terminate();
    worker = null;
  }
  if (!('found' in reply)) return entry.fail(failureOf(reply.failure));
  try {
    entry.done(readSnapshotText(reply.found));
  } catch (failure) {
    entry.fail(failure);
  }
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
  return worker;
}

export function readSnapshotInWorker(source: SnapshotSource, known: string | null): Promise<SnapshotReading> {
  const reader = startWorker();
  if (reader === null) return readHere(source, known);
  asked += 1;
  const ask: SnapshotAsk = { id: asked, source, known };
  return new Promise((done, fail) => {
    waiting.set(ask.id, { ask, done, fail });
    reader.postMessage(ask);
  });
}
