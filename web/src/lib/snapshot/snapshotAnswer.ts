// Reading a snapshot answer without holding its text. The workspace asks
// for the whole snapshot every few seconds and it rarely changes, and on a
// large workspace the answer is tens of megabytes: its bytes are compared
// with the last applied answer by a digest, and only a changed answer is
// decoded into text and parsed. Nothing here keeps the bytes or the text
// once a call returns. The fetch, the digest and the parse run in the
// snapshot worker (or on the main thread where no worker can be had); the
// parsed snapshot crosses to the main thread in pieces of a few thousand
// rows, each its own short task there, so that neither a parse nor one
// structured clone of the whole snapshot holds up a keystroke for the
// better part of a second. No state between calls. Here: the beginning of
// a reading (where the answer is, its digest, the reading of a whole
// answer) and its pieces; a section is cut into pieces in memberCutter.ts,
// and the pieces put together in snapshotAssembly.ts.
import { ANSWER_GONE, fetchHeldAnswer, toldBody } from '../desktop';
import { isRecord, member } from './jsonText';
import { columnBuffers, movementColumns } from './movementColumns';
import type { MovementColumns } from './movementFields';

// Where the answer is: the relay, with the request the request layer made
// for it (plain values, so that a read can be asked of the worker), or a
// desktop answer that the shell holds under a one-time address, with its
// digest when the shell told it. `whole`: a held answer's bytes are all
// kept until its end, so that one the reading cannot take in its stride as
// it arrives is still read whole (see READ_WHOLE).
export type RelayRequest = { url: string; method: string; headers: Record<string, string>; body: string | Blob; cache: RequestCache; credentials: RequestCredentials };
export type SnapshotSource = { kind: 'relay'; request: RelayRequest } | { kind: 'held'; url: string; digest?: string | null; whole?: boolean };

export function fetchRelay({ url, ...init }: RelayRequest, signal?: AbortSignal): Promise<Response> {
  return fetch(url, signal === undefined ? init : { ...init, signal });
}

// A relay answer as the relay fetcher reads it for the snapshot worker, in
// order: how the relay answered (its status, whether it declared JSON),
// each part of its body, then its end; or how the request or its body
// failed. The worker meets it as the Response it would have fetched.
export type RelayTold = { answered: { status: number; json: boolean } } | { bytes: ArrayBuffer } | { end: true } | { failed: FailureText };
export type FailureText = { name: string; message: string };

// Sends the request and tells `tell` of its answer as it arrives, each
// part of its body moved rather than copied; gives what stops it (the
// worker has read enough).
export function passRelayAnswer(request: RelayRequest, tell: (told: RelayTold, transfer: Transferable[]) => void): () => void {
  const stop = new AbortController();
  void (async () => {
    const response = await fetchRelay(request, stop.signal);
    tell({ answered: { status: response.status, json: declaresJson(response) } }, []);
    const reader = response.body?.getReader();
    for (;;) {
      const next = reader === undefined ? { done: true as const } : await reader.read();
      if (next.done) break;
      const part = next.value;
      const bytes = part.byteOffset === 0 && part.byteLength === part.buffer.byteLength ? part.buffer : part.slice().buffer;
      tell({ bytes }, [bytes]);
    }
    tell({ end: true }, []);
  })().catch((failure: unknown) => {
    if (!stop.signal.aborted) tell({ failed: failureText(failure) }, []);
  });
  return () => stop.abort();
}

// The Response that passRelayAnswer tells of, in the worker: `start`
// begins the telling and gives what stops it, which a cancelled body
// calls.
export function relayedResponse(start: (tell: (told: RelayTold) => void) => () => void): Promise<Response> {
  return new Promise((resolve, reject) => {
    const body = toldBody();
    body.onCancel(
      start((told) => {
        if ('answered' in told) {
          const { status, json } = told.answered;
          const bodyless = status === 204 || status === 205 || status === 304;
          resolve(new Response(bodyless ? null : body.stream, { status, headers: json ? { 'Content-Type': 'application/json' } : {} }));
        } else if ('bytes' in told) body.feed.enqueue(new Uint8Array(told.bytes));
        else if ('end' in told) body.feed.close();
        else {
          const failure = failureOf(told.failed);
          reject(failure);
          body.feed.error(failure);
        }
      }),
    );
  });
}

// A failure's name and message, to pass it to another thread.
export function failureText(failure: unknown): FailureText {
  return failure instanceof Error ? { name: failure.name, message: failure.message } : { name: 'Error', message: String(failure) };
}

// A failure passed from another thread, of the kind it had where it can
// be (a TypeError of a fetch, a SyntaxError of a parse).
export function failureOf({ name, message }: FailureText): Error {
  const kind = name === 'SyntaxError' ? SyntaxError : name === 'TypeError' ? TypeError : Error;
  return new kind(message);
}

// How the relay answered, for the request layer to judge: its status,
// whether it declared JSON (an answer that did not is not read), and the
// envelope's `error` member as the answer gave it.
export type RelayAnswered = { ok: boolean; json: boolean; error?: unknown };

export function declaresJson(response: Response): boolean {
  return response.headers.get('Content-Type')?.includes('application/json') === true;
}

// A held desktop answer that is gone (fetched already, or the page was
// loaded anew): the held-answer reader's own text for it.
export { ANSWER_GONE };

// A held answer read as it arrives, its bytes not kept, that turned out to
// need a reading of its whole text (one of a shape the reading cannot take
// in its stride): the caller asks the shell for the answer again and reads
// it with `whole`. The service never writes such an answer.
export const READ_WHOLE = 'The answer must be read whole.';

export function mustBeReadWhole(failure: unknown): boolean {
  return failure instanceof Error && failure.message === READ_WHOLE;
}

// An answer found unchanged, or the text of a changed one with how to read
// it: a relay envelope (`relay`), or the desktop's JSON value.
export type SnapshotText = { unchanged: true; digest: string } | { unchanged: false; digest: string; text: string; relay?: RelayAnswered };

// What a reading gives: the same bytes as the snapshot known to the caller,
// or the new snapshot with its digest. Of a relay answer, `data` is its
// envelope's member and `relay` how it answered: the request layer judges
// them.
export type SnapshotReading = { unchanged: true; digest: string } | { unchanged: false; digest: string; data: unknown; relay?: RelayAnswered };

// The blocks an answer's digest is worked out in: the same number as the
// shell's (kAnswerDigestBlock, src/shell/window/answer_digest.h).
export const DIGEST_BLOCK = 64 * 1024;

// The digest by which the page tells an answer from the one it shows: the
// SHA-256 of the list of the SHA-256s of the answer's bytes in blocks of
// DIGEST_BLOCK (the last may be shorter), in hexadecimal. The shell tells
// the same digest with a held answer, so that an answer is told or worked
// out here alike and an unchanged held one is left unread. It is worked
// out a block at a time as the bytes arrive: WebCrypto has no streaming
// hash and copies what it digests, and a copy of a whole answer of tens of
// megabytes is fresh memory, which costs more than the hashing itself and
// would all fall after the last byte.
export class AnswerDigest {
  // Bytes of a block not yet whole (made once some are left over).
  private block: Uint8Array | null = null;
  private filled = 0;
  private readonly sums: Promise<ArrayBuffer>[] = [];

  // WebCrypto copies its input before it returns: the bytes given are free
  // again once this returns.
  add(bytes: Uint8Array): void {
    let at = 0;
    if (this.filled > 0) {
      at = Math.min(DIGEST_BLOCK - this.filled, bytes.length);
      (this.block as Uint8Array).set(bytes.subarray(0, at), this.filled);
      this.filled += at;
      if (this.filled < DIGEST_BLOCK) return;
      this.sums.push(sha256((this.block as Uint8Array).subarray(0, this.filled)));
      this.filled = 0;
    }
    // Whole blocks are digested where they lie.
    for (; bytes.length - at >= DIGEST_BLOCK; at += DIGEST_BLOCK) this.sums.push(sha256(bytes.subarray(at, at + DIGEST_BLOCK)));
    if (at === bytes.length) return;
    (this.block ??= new Uint8Array(DIGEST_BLOCK)).set(bytes.subarray(at), 0);
    this.filled = bytes.length - at;
  }

  // Once the last bytes are added.
  finish(): Promise<string> {
    if (this.filled > 0) this.sums.push(sha256((this.block as Uint8Array).subarray(0, this.filled)));
    this.filled = 0;
    return listDigest(this.sums);
  }
}

function sha256(bytes: Uint8Array): Promise<ArrayBuffer> {
  return crypto.subtle.digest('SHA-256', bytes);
}

// The digest of the list of the blocks' sums, in their order.
async function listDigest(blockSums: readonly Promise<ArrayBuffer>[]): Promise<string> {
  const sums = await Promise.all(blockSums);
  const list = new Uint8Array(sums.length * 32);
  sums.forEach((sum, index) => list.set(new Uint8Array(sum), index * 32));
  return hexOf(await sha256(list));
}

// A sum's bytes in lowercase hexadecimal.
function hexOf(sum: ArrayBuffer): string {
  let text = '';
  for (const byte of new Uint8Array(sum)) text += byte.toString(16).padStart(2, '0');
  return text;
}

// The digest of bytes held whole (a small answer, a piece of one): each
// block is digested where it lies, and the bytes are all read before this
// returns (they may be moved elsewhere right after). A refusal of
// WebCrypto is a rejection.
export async function answerDigest(bytes: BufferSource): Promise<string> {
  const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  const sums: Promise<ArrayBuffer>[] = [];
  for (let at = 0; at < view.length; at += DIGEST_BLOCK) sums.push(sha256(view.subarray(at, at + DIGEST_BLOCK)));
  return listDigest(sums);
}

// A browser answer of the relay. Only a successful envelope is ever known
// to the caller, so bytes equal to it are a success too.
export async function relaySnapshotText(response: Response, known: string | null): Promise<SnapshotText> {
  const relay = { ok: response.ok, json: declaresJson(response) };
  if (!relay.json) return { unchanged: false, digest: '', text: '', relay };
  const bytes = new Uint8Array(await response.arrayBuffer());
  const digest = await answerDigest(bytes);
  if (response.ok && digest === known) return { unchanged: true, digest };
  return { unchanged: false, digest, text: new TextDecoder().decode(bytes), relay };
}

// A desktop answer: the service's JSON value itself, as its UTF-8 bytes or
// as text (a failure arrives as a rejection, never as an answer).
export async function desktopSnapshotText(answer: Uint8Array | string, known: string | null): Promise<SnapshotText> {
  const bytes = typeof answer === 'string' ? new TextEncoder().encode(answer) : answer;
  const digest = await answerDigest(bytes);
  if (digest === known) return { unchanged: true, digest };
  return { unchanged: false, digest, text: typeof answer === 'string' ? answer : new TextDecoder().decode(bytes) };
}

export async function snapshotTextFrom(source: SnapshotSource, known: string | null): Promise<SnapshotText> {
  if (source.kind === 'relay') return relaySnapshotText(await fetchRelay(source.request), known);
  const response = await fetchHeldAnswer(source.url);
  if (!response.ok) throw ANSWER_GONE;
  return desktopSnapshotText(new Uint8Array(await response.arrayBuffer()), known);
}

// Parses a changed answer (a relay's only when it declared JSON).
export function readSnapshotText(found: SnapshotText): SnapshotReading {
  if (found.unchanged) return found;
  const { digest, relay } = found;
  if (relay === undefined) return { unchanged: false, digest, data: JSON.parse(found.text) as unknown };
  if (!relay.json) return { unchanged: false, digest, data: undefined, relay };
  return { unchanged: false, digest, ...fromEnvelope(JSON.parse(found.text) as unknown, relay) };
}

// A relay envelope's `data`, and how the relay answered with its `error`
// (neither, of a value that is not a record).
export function fromEnvelope(envelope: unknown, answered: RelayAnswered): { data: unknown; relay: RelayAnswered } {
  const error = isRecord(envelope) ? member(envelope, 'error') : undefined;
  return { data: isRecord(envelope) ? member(envelope, 'data') : undefined, relay: { ...answered, ...(error !== undefined ? { error } : {}) } };
}

export async function readDesktopSnapshot(answer: Uint8Array | string, known: string | null): Promise<SnapshotReading> {
  return readSnapshotText(await desktopSnapshotText(answer, known));
}

// A part of a parsed answer: rows to append to the list at `path`, the
// value at `path` (the empty path is the answer itself: a value there
// replaces every piece before it), or the snapshot's movements in their
// compact form; rows may come as the UTF-8 text of a list of them, and
// values as their UTF-8 text, parsed as the piece is added. The pieces of
// one answer, added in order, give a value equal to it, with its members
// in their order (the movements as a MovementLedger of the same rows).
export type SnapshotPiece =
  | { path: string[]; items: unknown[] }
  | { path: string[]; value: unknown }
  | { path: string[]; movements: MovementColumns }
  | { path: string[]; listBytes: Uint8Array }
  | { path: string[]; valueBytes: Uint8Array };

// What a piece can hand over without a copy (a piece's bytes are its own).
export function pieceBuffers(piece: SnapshotPiece): ArrayBuffer[] {
  if ('movements' in piece) return columnBuffers(piece.movements);
  const bytes = pieceBytes(piece);
  return bytes === null ? [] : [bytes.buffer as ArrayBuffer];
}

// Gives the memory of bytes that have been read back at once, rather than
// at the next collection of their thread's heap, which may come long after
// the read: the web process would otherwise hold an answer's size again
// until then. For bytes that are their whole buffer and that nothing reads
// again. A web view without ArrayBuffer.transfer, or one that will not
// give up the buffer, leaves them to the collector: the reading goes on.
export function giveBack(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  if (bytes.byteOffset !== 0 || bytes.byteLength !== buffer.byteLength) return;
  try {
    buffer.transfer?.(0);
  } catch {
    // Kept until the next collection, as any other.
  }
}

// The bytes a piece is read from as it is added, if any.
export function pieceBytes(piece: SnapshotPiece): Uint8Array | null {
  return 'listBytes' in piece ? piece.listBytes : 'valueBytes' in piece ? piece.valueBytes : null;
}

// The text of a piece's or a name's bytes. They begin and end at ASCII
// punctuation, where a decoder of the whole answer gives the same text;
// a byte order mark inside an answer is text like any other.
export const UTF8 = new TextDecoder('utf-8', { ignoreBOM: true });

// Rows per piece: a piece of a few thousand rows is read on the main thread
// in a few milliseconds.
export const PIECE_ROWS = 2000;

// Lists are cut into pieces down to the lists of the snapshot's sections
// (the operations' lists); anything deeper goes whole.
const SPLIT_DEPTH = 2;

// Puts the pieces of `value`, which sits at `path`, into `pieces`.
function addPieces(pieces: SnapshotPiece[], value: unknown, path: string[], rows: number, movements?: MovementColumns): void {
  if (path.length === 1 && path[0] === 'movements' && (movements !== undefined || Array.isArray(value))) {
    pieces.push(movementsPiece(movements ?? movementColumns(value as unknown[])));
    return;
  }
  if (Array.isArray(value)) {
    if (value.length === 0) pieces.push({ path, items: [] });
    for (let at = 0; at < value.length; at += rows) pieces.push({ path, items: value.slice(at, at + rows) });
    return;
  }
  const record = isRecord(value) && path.length < SPLIT_DEPTH ? value : null;
  const keys = record === null ? [] : Object.keys(record);
  if (record === null || keys.length === 0) {
    pieces.push({ path, value });
    return;
  }
  for (const key of keys) addPieces(pieces, record[key], [...path, key], rows, movements);
}

// `movements`, when given, are the snapshot's movements already in their
// compact form (the value at their place is not read).
export function snapshotPieces(data: unknown, rows = PIECE_ROWS, movements?: MovementColumns): SnapshotPiece[] {
  const pieces: SnapshotPiece[] = [];
  addPieces(pieces, data, [], rows, movements);
  return pieces;
}

// The pieces of one member of the snapshot, the same as snapshotPieces
// gives for it: members of an answer may go out one by one, in order.
export function memberPieces(name: string, value: unknown, rows = PIECE_ROWS): SnapshotPiece[] {
  const pieces: SnapshotPiece[] = [];
  addPieces(pieces, value, [name], rows);
  return pieces;
}

export function movementsPiece(movements: MovementColumns): SnapshotPiece {
  return { path: ['movements'], movements };
}
