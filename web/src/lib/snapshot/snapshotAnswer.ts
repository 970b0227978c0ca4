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
// better part of a second. No state between calls.
import { fetchHeldAnswer } from './heldAnswer';
import { BACKSLASH, CLOSE_LIST, CLOSE_RECORD, COLON, COMMA, isRecord, isSpace, member, OPEN_LIST, OPEN_RECORD, QUOTE, setMember, ValueEnd } from './jsonText';
import { columnBuffers, MovementLedger, movementColumns, type MovementColumns } from './movementLedger';

// Where the answer is: the relay, with the request the request layer made
// for it (plain values, so that the snapshot worker can send it), or a
// desktop answer that the shell holds under a one-time address, with its
// digest when the shell told it. `whole`: a held answer's bytes are all
// kept until its end, so that one the reading cannot take in its stride as
// it arrives is still read whole (see READ_WHOLE).
export type RelayRequest = { url: string; method: string; headers: Record<string, string>; body: string | Blob; cache: RequestCache; credentials: RequestCredentials };
export type SnapshotSource = { kind: 'relay'; request: RelayRequest } | { kind: 'held'; url: string; digest?: string | null; whole?: boolean };

export function fetchRelay({ url, ...init }: RelayRequest): Promise<Response> {
  return fetch(url, init);
}

// How the relay answered, for the request layer to judge: its status,
// whether it declared JSON (an answer that did not is not read), and the
// envelope's `error` member as the answer gave it.
export type RelayAnswered = { ok: boolean; json: boolean; error?: unknown };

export function declaresJson(response: Response): boolean {
  return response.headers.get('Content-Type')?.includes('application/json') === true;
}

// A held desktop answer that is gone (fetched already, or the page was
// loaded anew): the bridge script's own text for it.
export const ANSWER_GONE = 'The answer is no longer available.';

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

// The blocks an answer's digest is worked out in.
export const DIGEST_BLOCK = 64 * 1024;

// The digest by which the page tells an answer from the one it shows: the
// SHA-256 of the list of the SHA-256s of the answer's bytes in blocks of
// DIGEST_BLOCK (the last may be shorter), in hexadecimal. It is worked out
// a block at a time as the bytes arrive: WebCrypto copies what it digests,
// and a copy of a whole answer of tens of megabytes is fresh memory, which
// costs more than the hashing itself and would all fall after the last
// byte. (A digest the shell tells for a held answer is the SHA-256 of its
// whole text: an answer's digest is either told or worked out here, and
// two of different kinds only ever differ, which costs a reading.)
export class AnswerDigest {
  private readonly block = new Uint8Array(DIGEST_BLOCK);
  private filled = 0;
  private readonly sums: Promise<ArrayBuffer>[] = [];

  add(bytes: Uint8Array): void {
    for (let at = 0; at < bytes.length; ) {
      const count = Math.min(DIGEST_BLOCK - this.filled, bytes.length - at);
      this.block.set(bytes.subarray(at, at + count), this.filled);
      this.filled += count;
      at += count;
      // WebCrypto copies its input before it returns: the block is free again.
      if (this.filled === DIGEST_BLOCK) this.digestBlock();
    }
  }

  // Once the last bytes are added.
  async finish(): Promise<string> {
    if (this.filled > 0) this.digestBlock();
    const sums = await Promise.all(this.sums);
    const list = new Uint8Array(sums.length * 32);
    sums.forEach((sum, index) => list.set(new Uint8Array(sum), index * 32));
    return hexOf(await crypto.subtle.digest('SHA-256', list));
  }

  private digestBlock(): void {
    this.sums.push(crypto.subtle.digest('SHA-256', this.block.subarray(0, this.filled)));
    this.filled = 0;
  }
}

// A sum's bytes in lowercase hexadecimal.
export function hexOf(sum: ArrayBuffer): string {
  let text = '';
  for (const byte of new Uint8Array(sum)) text += byte.toString(16).padStart(2, '0');
  return text;
}

// The digest of an answer's bytes held whole.
export function answerDigest(bytes: BufferSource): Promise<string> {
  const digest = new AnswerDigest();
  digest.add(ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes));
  return digest.finish();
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
const UTF8 = new TextDecoder('utf-8', { ignoreBOM: true });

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

// Where a member's reading stands: its name and colon, then the list or
// record that is its value, down to the rows of each list.
const enum Stage {
  Name,
  Colon,
  Opening,
  ListStart,
  Row,
  RowEnd,
  RecordStart,
  Key,
  KeyColon,
  RecordValue,
  RecordNext,
  After,
}

// Cuts one member of the snapshot (`"name":value`, as it stands between
// the commas of the snapshot's record) from its UTF-8 bytes into the
// pieces memberPieces gives for its parsed value, but with each list's
// rows and each other value left as their bytes, while they still arrive:
// a member of megabytes then costs the reader one pass over its bytes,
// with no text made of them, and the main thread parses each piece of a
// few thousand rows when it takes it in. Only the shape is read here; the
// rows' own text is left to JSON.parse. Each piece goes to `emit` as soon
// as its last row is in, so that the page parses the first rows of a
// section of megabytes while its last ones are still on their way. Text it cannot place throws
// (a piece may have gone out by then: the caller then reads the answer
// whole). `cuttable` is false once the value is known to be neither a list
// nor a record, or its name is refused: the member is then not cut.
export class MemberCutter {
  name: string | null = null;
  cuttable: boolean | null = null;
  // The bytes not yet cut off (the first `length` of `bytes`), and where
  // the reading stands in them.
  private bytes = new Uint8Array(0);
  private length = 0;
  private at = 0;
  private stage = Stage.Name;
  // A string being read: where it began.
  private stringStart = -1;
  private escaped = false;
  // A value being read (a row, or a record's value that is not a list):
  // where it began, the search for its end, and the stage it goes on to.
  private valueStart = -1;
  private readonly valueEnding = new ValueEnd();
  private afterValue = Stage.RowEnd;
  private valueEnd = -1;
  // The list being cut: its path, where its piece began, its rows in it.
  private path: string[] = [];
  private pieceStart = 0;
  private count = 0;
  private inRecord = false;
  private key = '';
  private readonly keys = new Set<string>();
  // Whether the reading stops at the value's end (addToEnd).
  private stopAtEnd = false;

  // `accepts`: whether a member of this name may be cut.
  constructor(
    private readonly rows: number,
    private readonly emit: (piece: SnapshotPiece) => void,
    private readonly accepts: (name: string) => boolean = () => true,
  ) {}

  add(chunk: Uint8Array): void {
    if (this.cuttable === false || chunk.length === 0) return;
    this.append(chunk);
    this.read();
    this.trim();
  }

  // Whether the member's value has ended (only spaces may follow).
  get ended(): boolean {
    return this.stage === Stage.After;
  }

  // Takes bytes that go on past the member's value, the value being cut
  // (`cuttable`), as `add` would take them up to the value's end: the
  // place in `chunk` just after that end, or -1 when the value goes on
  // past the chunk. What follows the end is not the member's and is not
  // taken: the reader of the holder reads it, and need not read the
  // member's own bytes again.
  addToEnd(chunk: Uint8Array): number {
    const offset = this.length;
    this.append(chunk);
    this.stopAtEnd = true;
    try {
      this.read();
    } finally {
      this.stopAtEnd = false;
    }
    let end = -1;
    if (this.stage === Stage.After) {
      end = this.at - offset;
      this.length = this.at;
    }
    this.trim();
    return end;
  }

  private append(chunk: Uint8Array): void {
    const length = this.length + chunk.length;
    if (length > this.bytes.length) {
      const grown = new Uint8Array(Math.max(length, this.bytes.length * 2));
      grown.set(this.bytes.subarray(0, this.length));
      this.bytes = grown;
    }
    this.bytes.set(chunk, this.length);
    this.length = length;
  }

  // At the member's end: its name, or null when it is not cut.
  end(): string | null {
    if (this.cuttable === false) return null;
    if (this.stage !== Stage.After || this.name === null) throw new SyntaxError('the member ends early');
    return this.name;
  }

  private read(): void {
    const { bytes } = this;
    for (;;) {
      const stage = this.stage;
      if (stage === Stage.After && this.stopAtEnd) return;
      if (stage === Stage.Row || stage === Stage.RecordValue) {
        if (this.valueStart < 0) {
          if (!this.skipSpace()) return;
          if (stage === Stage.RecordValue && bytes[this.at] === OPEN_LIST) {
            this.openList([this.name as string, this.key], this.at + 1);
            continue;
          }
          this.valueStart = this.at;
          this.valueEnding.reset();
          this.afterValue = stage === Stage.Row ? Stage.RowEnd : Stage.RecordNext;
        }
        if (!this.scanValue()) return;
        const start = this.valueStart;
        this.valueStart = -1;
        if (this.afterValue === Stage.RecordNext)
          this.emit({ path: [this.name as string, this.key], valueBytes: bytes.slice(start, this.valueEnd) });
        else this.count += 1;
        this.stage = this.afterValue;
        continue;
      }
      if (stage === Stage.Name || stage === Stage.Key) {
        if (this.stringStart < 0) {
          if (!this.skipSpace()) return;
          if (bytes[this.at] !== QUOTE) throw new SyntaxError('not a string');
          this.stringStart = this.at;
          this.at += 1;
          this.escaped = false;
        }
        if (!this.scanString()) return;
        const name: unknown = JSON.parse(UTF8.decode(bytes.subarray(this.stringStart, this.at)));
        this.stringStart = -1;
        if (typeof name !== 'string') throw new SyntaxError('not a name');
        if (stage === Stage.Name) {
          this.name = name;
          if (!this.accepts(name)) {
            this.cuttable = false;
            return;
          }
          this.stage = Stage.Colon;
        } else {
          if (this.keys.has(name)) throw new SyntaxError('a name given twice');
          this.keys.add(name);
          this.key = name;
          this.stage = Stage.KeyColon;
        }
        continue;
      }
      if (!this.skipSpace()) return;
      const code = bytes[this.at] as number;
      switch (stage) {
        case Stage.Colon:
        case Stage.KeyColon:
          if (code !== COLON) throw new SyntaxError('no colon');
          this.at += 1;
          this.stage = stage === Stage.Colon ? Stage.Opening : Stage.RecordValue;
          break;
        case Stage.Opening:
          if (code === OPEN_LIST) {
            this.cuttable = true;
            this.openList([this.name as string], this.at + 1);
          } else if (code === OPEN_RECORD) {
            this.cuttable = true;
            this.inRecord = true;
            this.at += 1;
            this.stage = Stage.RecordStart;
          } else {
            this.cuttable = false;
            return;
          }
          break;
        case Stage.ListStart:
          if (code === CLOSE_LIST) {
            this.emit({ path: this.path, items: [] });
            this.at += 1;
            this.stage = this.inRecord ? Stage.RecordNext : Stage.After;
          } else {
            this.stage = Stage.Row;
          }
          break;
        case Stage.RowEnd:
          if (code === CLOSE_LIST) {
            this.emit(this.listPiece(this.pieceStart, this.at));
            this.at += 1;
            this.stage = this.inRecord ? Stage.RecordNext : Stage.After;
            break;
          }
          if (code !== COMMA) throw new SyntaxError('no comma');
          if (this.count === this.rows) {
            this.emit(this.listPiece(this.pieceStart, this.at));
            this.pieceStart = this.at + 1;
            this.count = 0;
          }
          this.at += 1;
          this.stage = Stage.Row;
          break;
        case Stage.RecordStart:
          if (code === CLOSE_RECORD) {
            this.emit({ path: [this.name as string], value: {} });
            this.at += 1;
            this.stage = Stage.After;
          } else {
            this.stage = Stage.Key;
          }
          break;
        case Stage.RecordNext:
          if (code === CLOSE_RECORD) {
            this.at += 1;
            this.stage = Stage.After;
          } else if (code === COMMA) {
            this.at += 1;
            this.stage = Stage.Key;
          } else {
            throw new SyntaxError('no comma');
          }
          break;
        case Stage.After:
          throw new SyntaxError('text after the member');
      }
    }
  }

  // The rows in bytes [start, end) as the UTF-8 text of a list, in bytes
  // of its own: the page parses it as it is, with no text joined to it.
  private listPiece(start: number, end: number): SnapshotPiece {
    const list = new Uint8Array(end - start + 2);
    list[0] = OPEN_LIST;
    list.set(this.bytes.subarray(start, end), 1);
    list[list.length - 1] = CLOSE_LIST;
    return { path: this.path, listBytes: list };
  }

  private openList(path: string[], after: number): void {
    this.path = path;
    this.pieceStart = after;
    this.count = 0;
    this.at = after;
    this.stage = Stage.ListStart;
  }

  // Moves past spaces: false when the text ends first.
  private skipSpace(): boolean {
    const { bytes } = this;
    while (this.at < this.length && isSpace(bytes[this.at] as number)) this.at += 1;
    return this.at < this.length;
  }

  // Reads on to the end of the string begun at `stringStart`: false when
  // the text ends first.
  private scanString(): boolean {
    const { bytes } = this;
    for (let at = this.at; at < this.length; at += 1) {
      const code = bytes[at] as number;
      if (this.escaped) this.escaped = false;
      else if (code === BACKSLASH) this.escaped = true;
      else if (code === QUOTE) {
        this.at = at + 1;
        return true;
      }
    }
    this.at = this.length;
    return false;
  }

  // Reads on to the end of the value begun at `valueStart` (the comma or
  // closing bracket after it), and puts where its text ends, before any
  // spaces, in `valueEnd`: false when the text ends first.
  private scanValue(): boolean {
    const { bytes } = this;
    const stop = this.valueEnding.next(bytes, this.at, this.length);
    if (stop < 0) {
      this.at = this.length;
      return false;
    }
    let end = stop;
    while (end > this.valueStart && isSpace(bytes[end - 1] as number)) end -= 1;
    if (end === this.valueStart) throw new SyntaxError('not a value');
    this.at = stop;
    this.valueEnd = end;
    return true;
  }

  // Drops the text that no piece needs any more.
  private trim(): void {
    let keep = this.at;
    if (this.stringStart >= 0) keep = Math.min(keep, this.stringStart);
    if (this.valueStart >= 0) keep = Math.min(keep, this.valueStart);
    if (this.stage === Stage.Row || this.stage === Stage.RowEnd || this.stage === Stage.ListStart) keep = Math.min(keep, this.pieceStart);
    if (keep === 0) return;
    this.bytes.copyWithin(0, keep, this.length);
    this.length -= keep;
    this.at -= keep;
    if (this.stringStart >= 0) this.stringStart -= keep;
    if (this.valueStart >= 0) this.valueStart -= keep;
    this.pieceStart -= keep;
  }
}

// A piece that drops every piece before it: the pieces after it give the
// answer (a reading that sent members early and then had to read the
// answer whole).
export const START_OVER: SnapshotPiece = { path: [], value: undefined };

// What an assembly parsed of the pieces that came as bytes: by each
// piece's place (its path, and how many such pieces of that path came
// before it), the SHA-256 of its bytes (once known) and what they were
// parsed into. Most of a large workspace (its products, orders, counts) is
// the same from one changed answer to the next, cut at the same rows: a
// later answer's piece whose bytes have the same sum at the same place
// takes what they were parsed into again instead of decoding and parsing
// them anew. The rows are then shared by both snapshots, which the page
// only ever reads.
export type ParsedPieces = Map<string, { sum: string | null; parsed: unknown }>;

// Puts the pieces of one answer together again, in the order they came.
// A piece given as text is parsed as it is added: text that is not JSON
// throws the SyntaxError of JSON.parse, and the answer is not read.
// `earlier`: what the assembly of an earlier answer parsed (see
// ParsedPieces); `parsed` is this one's.
export class SnapshotAssembly {
  private root: { value: unknown } = { value: undefined };
  parsed: ParsedPieces = new Map();
  private counts = new Map<string, number>();

  constructor(private earlier: ParsedPieces | null = null) {}

  // `sum`: the SHA-256 of the piece's bytes, when it came with them.
  add(piece: SnapshotPiece, sum: string | null = null): void {
    if (piece.path.length === 0) {
      // A new whole: nothing taken in before it counts any more.
      this.parsed = new Map();
      this.counts = new Map();
      this.earlier = null;
    }
    let holder: Record<string, unknown> = this.root;
    let key = 'value';
    for (const step of piece.path) {
      if (!isRecord(member(holder, key))) setMember(holder, key, {});
      holder = member(holder, key) as Record<string, unknown>;
      key = step;
    }
    if ('movements' in piece) {
      setMember(holder, key, MovementLedger.fromColumns(piece.movements));
      return;
    }
    if ('valueBytes' in piece) {
      setMember(holder, key, this.parse(piece.path, piece.valueBytes, sum));
      return;
    }
    if ('value' in piece) {
      setMember(holder, key, piece.value);
      return;
    }
    const items = ('items' in piece ? piece.items : this.parse(piece.path, piece.listBytes, sum)) as unknown[];
    const list = member(holder, key);
    if (!Array.isArray(list)) {
      // Rows kept for a later answer stay as they were parsed: the list
      // they begin grows here.
      setMember(holder, key, 'items' in piece ? items : items.slice());
      return;
    }
    for (const item of items) list.push(item);
  }

  get value(): unknown {
    return this.root.value;
  }

  // The sums of the pieces of bytes taken in so far, in the order they came,
  // when they were not known as each came (a sum that could not be worked
  // out is null). A list of another length is not theirs: none is taken.
  addSums(sums: readonly (string | null)[]): void {
    if (sums.length !== this.parsed.size) return;
    let at = 0;
    for (const entry of this.parsed.values()) entry.sum = sums[at++] ?? null;
  }

  private parse(path: string[], bytes: Uint8Array, sum: string | null): unknown {
    const place = JSON.stringify(path);
    const count = this.counts.get(place) ?? 0;
    this.counts.set(place, count + 1);
    const at = `${place}${count}`;
    const before = this.earlier?.get(at);
    const parsed = sum !== null && before?.sum === sum ? before.parsed : JSON.parse(UTF8.decode(bytes));
    this.parsed.set(at, { sum, parsed });
    return parsed;
  }
}
