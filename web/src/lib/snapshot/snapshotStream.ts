// Reading a snapshot answer while its bytes still arrive (the snapshot
// worker). The service writes the movements first, newest first, and they
// are most of the answer: once an answer is known to have changed, its
// movements are read from their bytes into their compact form as they come
// (movementListReader.ts), and each section after them (the operations'
// lists, the products) is cut into pieces of its rows' bytes as they come,
// which the page decodes and parses as it takes them in (snapshotAnswer.ts,
// MemberCutter). Each goes to the page as soon as it is read, so that when
// the last byte is in only the last rows are left to hand over.
//
// An answer is known to have changed when the program says so (the desktop
// shell tells the digest of a held answer before it is fetched), when there
// is no snapshot shown, or as soon as its first bytes differ from those of
// the answer shown (a new movement changes the first row). Otherwise the
// bytes are only kept until their digest settles it, as before.
//
// Whatever the reading here cannot take in its stride (an answer of another
// shape, text that is not JSON, a member named twice) is read whole at the
// end as it always was (a held answer, whose bytes are not kept, is asked
// for again to be read so), so the result is the same as JSON.parse of the
// whole text would give, and a failure is its SyntaxError (a row's text
// that is not JSON fails where the page parses its piece). No state
// between calls but the movement columns made ahead for the next one
// (prepareMovementColumns).
import { MovementColumnsBuilder } from './movementColumns';
import type { MovementColumns } from './movementFields';
import { MORE, MovementListReader, UNREAD } from './movementListReader';
import { COMMA, isRecord, joinChunks, member, setMember, ValueEnd } from './jsonText';
import {
  ANSWER_GONE,
  AnswerDigest,
  declaresJson,
  fromEnvelope,
  giveBack,
  memberPieces,
  movementsPiece,
  PIECE_ROWS,
  READ_WHOLE,
  readSnapshotText,
  snapshotPieces,
  type RelayAnswered,
  type SnapshotPiece,
  type SnapshotSource,
} from './snapshotAnswer';
import { MemberCutter } from './memberCutter';
import { START_OVER } from './snapshotAssembly';

// The openings of the answer forms whose movements come first: the
// desktop's JSON value and the relay's envelope, with the names on the way
// to the movements list.
const OPENINGS: { text: string; bytes: Uint8Array; path: string[] }[] = [
  { text: '{"movements":[', path: ['movements'] },
  { text: '{"data":{"movements":[', path: ['data', 'movements'] },
].map((opening) => ({ ...opening, bytes: new TextEncoder().encode(opening.text) }));

// Bytes of an answer kept to tell the next answer's first bytes by.
export const HEAD_BYTES = 64 * 1024;

const ONLY_WHITESPACE = /^[ \t\n\r]*$/;
// Stands for a member's value that went out as its text (finish() needs
// only its name: nothing reads the value again).
const SENT_AS_TEXT = Symbol('sent as text');

// The bytes that follow the movements list in the object that holds it
// (the rest of the snapshot's sections, then the end of the answer): each
// member of that object is read as its bytes arrive. A list or a record of
// lists is cut into pieces of its rows' bytes as they come (MemberCutter),
// each piece going out as soon as its last row is in, so that the page
// takes a section of megabytes in while the rest of it is on its way; any
// other member is decoded as it arrives and parsed once the comma (or the
// object's end) after it arrives. Each member's bytes are read on their
// own: they begin and end at an ASCII comma or bracket, where a decoder of
// the whole answer would give the same text. `failed` once the text cannot
// be read so (the answer is then read whole).
class FollowingMembers {
  readonly parsed: [string, unknown][] = [];
  // Commas seen at the holder's level (the first follows the list).
  commas = 0;
  failed = false;
  // The text of the member being read while it may yet be parsed whole
  // (a member being cut keeps none), and after the holder's end.
  private texts: string[] = [];
  // The member being read, from its first byte (none before the first
  // comma, nor after the holder's end).
  private cutter: MemberCutter | null = null;
  private readonly memberEnd = new ValueEnd();
  // Whether the holder's end has come: its members are all read.
  closed = false;
  private readonly decoder = new TextDecoder('utf-8', { ignoreBOM: true });

  // `names`: member names that must be left to the reading of the whole;
  // `read` is told of each member, or each piece of one being cut, as it
  // is read.
  constructor(
    private readonly names: readonly string[],
    private readonly read: (member: FollowingMember) => void,
  ) {}

  // The text kept since the last member read (after the holder's end: the
  // rest of the answer).
  takeTail(): string {
    this.texts.push(this.decoder.decode());
    const tail = this.texts.join('');
    this.texts = [];
    return tail;
  }

  // Gives the member's next bytes, its last ones when `last`, to the
  // member being read: a member being cut takes them as they are; any
  // other keeps their text (the decoder ends at `last`).
  private keep(bytes: Uint8Array, last = false): void {
    const cutter = this.cutter;
    if (cutter !== null && cutter.cuttable !== false) {
      const known = cutter.cuttable === true;
      try {
        cutter.add(bytes);
      } catch {
        this.failed = true;
        return;
      }
      if (cutter.cuttable === true) {
        // A member being cut keeps no text: what was decoded of it while
        // that was not yet known goes, and so does any character the
        // decoder holds unfinished.
        if (!known) {
          this.texts = [];
          this.decoder.decode();
        }
        return;
      }
    }
    if (bytes.length === 0 && !last) return;
    const text = this.decoder.decode(bytes, { stream: !last });
    if (text.length > 0) this.texts.push(text);
  }

  push(bytes: Uint8Array): void {
    if (this.failed) return;
    if (this.closed) {
      this.keep(bytes);
      return;
    }
    let from = 0;
    // A member being cut reads its own bytes up to its value's end, which
    // is most of the bytes here: they are not read twice.
    const cutter = this.cutter;
    if (cutter !== null && cutter.cuttable === true && !cutter.ended) {
      try {
        from = cutter.addToEnd(bytes);
      } catch {
        this.failed = true;
        return;
      }
      if (from < 0) return;
      this.memberEnd.reset();
    }
    let start = from;
    for (let at = this.memberEnd.next(bytes, from); at >= 0; at = this.memberEnd.next(bytes, at + 1)) {
      this.keep(bytes.subarray(start, at), true);
      if (this.failed || !this.take()) {
        this.failed = true;
        return;
      }
      if (bytes[at] !== COMMA) {
        // The holder's end: what follows it is parsed at the end.
        start = at;
        this.closed = true;
        this.cutter = null;
        break;
      }
      start = at + 1;
      this.cutter = this.nextCutter();
    }
    this.keep(start > 0 ? bytes.subarray(start) : bytes);
  }

  // A cutter for the member that begins after a comma: its pieces go out
  // as they are cut, unless its name must be left to the whole reading or
  // was given before.
  private nextCutter(): MemberCutter {
    const cutter: MemberCutter = new MemberCutter(
      PIECE_ROWS,
      (piece) => this.read({ name: cutter.name as string, pieces: [piece] }),
      (name) => !this.names.includes(name) && !this.parsed.some(([known]) => known === name),
    );
    return cutter;
  }

  // The member whose text has all been kept (before the first comma: only
  // whitespace).
  private take(): boolean {
    this.commas += 1;
    const cutter = this.cutter;
    if (cutter !== null && cutter.cuttable === true) {
      let name: string | null;
      try {
        name = cutter.end();
      } catch {
        return false;
      }
      if (name === null) return false;
      // What went out is the member's text: its value is not kept here.
      this.parsed.push([name, SENT_AS_TEXT]);
      return true;
    }
    const text = this.takeTail();
    if (this.commas === 1) return ONLY_WHITESPACE.test(text);
    if (text.includes('\\u') || this.names.some((name) => text.includes(`"${name}"`))) return false;
    let record: unknown;
    try {
      record = JSON.parse(`{${text}}`);
    } catch {
      return false;
    }
    const keys = isRecord(record) ? Object.keys(record) : [];
    const name = keys[0];
    if (keys.length !== 1 || name === undefined || this.parsed.some(([known]) => known === name)) return false;
    const value = member(record as Record<string, unknown>, name);
    this.parsed.push([name, value]);
    this.read({ name, value });
    return true;
  }
}

// A member after the movements: its value, or pieces of its text (a member
// being cut is told of once for each piece, in order).
type FollowingMember = { name: string; value: unknown } | { name: string; pieces: SnapshotPiece[] };
// A member of the answer's snapshot read before the answer's end: the
// movements list in its compact form, or a member after it.
export type EarlyMember = { name: string; movements: MovementColumns } | FollowingMember;

// Columns made ahead for the next answer's movements, and for how many
// (prepareMovementColumns).
let spareColumns: MovementColumnsBuilder | null = null;
let spareFor = 0;

// Makes the columns for an answer of about `expected` movements now, while
// nothing is being read (the snapshot worker between two reads): they are
// megabytes of fresh memory, which take the system a while to hand out,
// and the next reading would otherwise wait for them before its first
// byte. The next MovementSplitter takes them. Columns made for as many
// are kept: after an unchanged answer, which takes none, they still serve.
export function prepareMovementColumns(expected: number): void {
  if (spareColumns !== null && spareFor >= expected) return;
  spareColumns = new MovementColumnsBuilder(expected);
  spareFor = expected;
}

// Takes the bytes of an answer in parts, in order, and reads its leading
// movements list as it goes (movementListReader.ts), then the members after
// it, telling `early` of each as soon as it is read; `finish` gives the
// answer with that list in its compact form (a member that went out as the
// pieces of its text holds its place there, not its value), or null when
// the answer must be read whole instead.
export class MovementSplitter {
  private state: 'opening' | 'rows' | 'rest' | 'off' = 'opening';
  private opening: (typeof OPENINGS)[number] | null = null;
  // The first bytes, while they may yet be an opening.
  private readonly first: number[] = [];
  private readonly builder: MovementColumnsBuilder;
  private readonly list: MovementListReader;
  private movements: MovementColumns | null = null;
  private following: FollowingMembers | null = null;

  // `expectedMovements`: how many movements the answer most likely holds.
  constructor(
    private readonly early: (member: EarlyMember) => void = () => {},
    expectedMovements = 0,
  ) {
    this.builder = spareColumns ?? new MovementColumnsBuilder(expectedMovements);
    spareColumns = null;
    this.list = new MovementListReader(this.builder);
  }

  push(part: Uint8Array): void {
    if (this.state === 'off' || part.length === 0) return;
    if (this.state === 'rest') {
      this.following?.push(part);
      return;
    }
    let rows = part;
    if (this.state === 'opening') {
      const opened = this.open(part);
      if (opened < 0) return;
      rows = part.subarray(opened);
    }
    const end = this.list.push(rows);
    if (end === UNREAD) return this.off();
    if (end === MORE) return;
    this.state = 'rest';
    const path = this.opening?.path ?? [];
    this.movements = this.builder.finish();
    this.early({ name: path[path.length - 1] as string, movements: this.movements });
    this.following = new FollowingMembers(path, this.early);
    this.following.push(rows.subarray(end));
  }

  // Whether the answer is already known to need a reading of its whole
  // text (finish() will give null).
  get gaveUp(): boolean {
    return this.state === 'off' || this.following?.failed === true;
  }

  finish(): { value: unknown; path: string[]; movements: MovementColumns } | null {
    if (this.state !== 'rest' || this.opening === null || this.movements === null) return null;
    const { text: opening, path } = this.opening;
    const following = this.following;
    // Every member after the list was read before the holder's end, and
    // the text kept is what follows that end: the holder parsed from it
    // holds the list alone. An answer that never closed the holder is not
    // JSON.
    if (following === null || following.failed || !following.closed) return null;
    const rest = following.takeTail();
    // A later member of one of these names would replace the list read
    // here (JSON.parse keeps the last); a name may hide behind an escape.
    if (rest.includes('\\u') || path.some((name) => rest.includes(`"${name}"`))) return null;
    let value: unknown;
    try {
      value = JSON.parse(`${opening.slice(0, -1)}0${rest}`);
    } catch {
      return null;
    }
    const listName = path[path.length - 1] as string;
    let parent: unknown = null;
    let holder: unknown = value;
    for (const name of path.slice(0, -1)) {
      parent = holder;
      holder = isRecord(holder) ? holder[name] : undefined;
    }
    if (!isRecord(holder) || holder[listName] !== 0) return null;
    if (following.parsed.length > 0) {
      const rebuilt: Record<string, unknown> = {};
      setMember(rebuilt, listName, 0);
      for (const [name, parsed] of following.parsed) setMember(rebuilt, name, parsed);
      if (isRecord(parent)) setMember(parent, path[path.length - 2] as string, rebuilt);
      else value = rebuilt;
    }
    return { value, path, movements: this.movements };
  }

  // Reads the opening from the first bytes: the place in `part` where the
  // list's items begin, or -1 while it may yet be an opening (or once it
  // cannot be one).
  private open(part: Uint8Array): number {
    for (let at = 0; at < part.length; at += 1) {
      const count = this.first.push(part[at] as number);
      const fits = OPENINGS.filter(({ bytes }) => this.first.every((code, place) => bytes[place] === code));
      if (fits.length === 0) {
        this.off();
        return -1;
      }
      const whole = fits.find(({ bytes }) => bytes.length === count);
      if (whole !== undefined) {
        this.opening = whole;
        this.state = 'rows';
        return at + 1;
      }
    }
    return -1;
  }

  private off(): void {
    this.state = 'off';
    this.following = null;
  }
}

// Whether the first bytes of an answer differ from the head of another
// (with no head to compare, they never do).
export class HeadComparison {
  private seen = 0;
  differs = false;

  constructor(private readonly head: Uint8Array | null) {}

  take(chunk: Uint8Array): void {
    const head = this.head;
    if (this.differs || head === null || this.seen >= head.length) return;
    const count = Math.min(chunk.length, head.length - this.seen);
    for (let at = 0; at < count; at += 1) {
      if (chunk[at] !== head[this.seen + at]) {
        this.differs = true;
        return;
      }
    }
    this.seen += count;
  }

  // At the end: an answer shorter than the head differs too.
  end(): void {
    if (this.head !== null && this.seen < this.head.length) this.differs = true;
  }
}

// An answer's bytes in the parts they arrived in. Nothing is copied while
// they arrive: a copy of tens of megabytes is fresh memory, which costs the
// reading more than the copying itself, and most answers are either read
// as they arrive or found unchanged by their digest. The parts are joined
// only for a reading of the whole answer.
export class AnswerParts {
  private readonly parts: Uint8Array[] = [];
  length = 0;

  // Keeps `part` itself: its bytes must not change after.
  add(part: Uint8Array): void {
    if (part.length === 0) return;
    this.parts.push(part);
    this.length += part.length;
  }

  // The parts so far, in order.
  get all(): readonly Uint8Array[] {
    return this.parts;
  }

  // The bytes in one list.
  joined(): Uint8Array {
    return joinChunks(this.parts);
  }

  // A copy of the first `size` bytes, its own buffer.
  head(size = HEAD_BYTES): Uint8Array {
    const head = new Uint8Array(Math.min(size, this.length));
    let at = 0;
    for (const part of this.parts) {
      if (at >= head.length) break;
      const count = Math.min(part.length, head.length - at);
      head.set(part.subarray(0, count), at);
      at += count;
    }
    return head;
  }
}

// What a streamed reading gives: whether the answer is the known one, its
// digest, and its first bytes (to tell the next answer by).
// Of a relay answer, how it answered (RelayAnswered).
export type StreamedReading = { unchanged: boolean; digest: string; head: Uint8Array; relay?: RelayAnswered };

// Reads the answer at `source` as it arrives, handing a changed one over in
// pieces through `post` (in order, all before the promise resolves), as
// readSnapshotText and snapshotPieces would of its whole text. `knownHead`
// is the first bytes of the answer whose digest is `known`, when kept;
// `expectedMovements` how many movements the answer most likely holds.
//
// A held answer read from its first byte keeps only its first bytes: each
// part is read as it comes and then let go, so the web process neither
// holds tens of megabytes until the end nor pays for as much fresh memory
// while it reads. Should it turn out to need a reading of its whole text,
// the reading fails with READ_WHOLE as soon as that is known (the caller
// asks for the answer again, `whole`). A relay's answer cannot be asked
// for again at no cost: its bytes are kept.
export async function readSnapshotStream(
  source: SnapshotSource,
  known: string | null,
  knownHead: Uint8Array | null,
  post: (piece: SnapshotPiece) => void,
  expectedMovements: number,
  open: () => Promise<Response>,
): Promise<StreamedReading> {
  const response = await open();
  if (source.kind === 'held' && !response.ok) throw ANSWER_GONE;
  const relay = source.kind === 'relay' ? { ok: response.ok, json: declaresJson(response) } : undefined;
  if (relay?.json === false) {
    await response.body?.cancel().catch(() => {});
    return { unchanged: false, digest: '', head: new Uint8Array(0), relay };
  }
  const told = source.kind === 'held' ? (source.digest ?? null) : null;
  // A failed envelope is read whole: there is nothing to draw.
  const readable = relay?.ok !== false;
  const received = new AnswerParts();
  // An answer whose digest is told is read without working one out.
  const digester = told === null ? new AnswerDigest() : null;
  const head = new HeadComparison(knownHead);
  // The reading starts early only for an answer known to differ from the
  // one shown: the snapshot's members go out as soon as each is read, so
  // that the page takes them in while the rest arrives.
  const posted = new Set<string>();
  const postEarly = (read: EarlyMember) => {
    posted.add(read.name);
    const pieces = 'movements' in read ? [movementsPiece(read.movements)] : 'pieces' in read ? read.pieces : memberPieces(read.name, read.value);
    for (const piece of pieces) post(piece);
  };
  let splitter: MovementSplitter | null = null;
  const startReading = () => {
    splitter = new MovementSplitter(postEarly, expectedMovements);
    for (const part of received.all) splitter.push(part);
  };
  if (readable && (known === null || (told !== null && told !== known))) startReading();
  const letsGo = source.kind === 'held' && source.whole !== true && splitter !== null;
  const reader = response.body?.getReader();
  for (;;) {
    const next = reader === undefined ? { done: true as const } : await reader.read();
    if (next.done) break;
    const kept = !letsGo || received.length < HEAD_BYTES;
    if (kept) received.add(next.value);
    digester?.add(next.value);
    if (splitter !== null) {
      (splitter as MovementSplitter).push(next.value);
      // Neither the readers nor the digest keep a view of a part they were
      // given.
      if (!kept) giveBack(next.value);
      if (letsGo && (splitter as MovementSplitter).gaveUp) {
        await reader?.cancel().catch(() => {});
        throw new Error(READ_WHOLE);
      }
      continue;
    }
    head.take(next.value);
    if (readable && head.differs) startReading();
  }
  const firstBytes = received.head();
  // The last block's digest is worked out beside the rest of the reading.
  const digesting = digester === null ? Promise.resolve(told as string) : digester.finish();
  const found = splitter === null ? null : (splitter as MovementSplitter).finish();
  if (found !== null) {
    const read = relay === undefined ? { data: found.value } : fromEnvelope(found.value, relay);
    const holder = read.data as Record<string, unknown>;
    for (const name of Object.keys(holder)) if (!posted.has(name)) postEarly({ name, value: holder[name] });
    return { unchanged: false, digest: await digesting, head: firstBytes, ...('relay' in read ? { relay: read.relay } : {}) };
  }
  if (letsGo) throw new Error(READ_WHOLE);
  const digest = await digesting;
  if (readable && digest === known) return { unchanged: true, digest, head: firstBytes };
  const reading = readSnapshotText({ unchanged: false, digest, text: new TextDecoder().decode(received.joined()), ...(relay !== undefined ? { relay } : {}) });
  if (reading.unchanged) return { unchanged: true, digest, head: firstBytes };
  // What went out early is replaced by the whole reading.
  if (posted.size > 0) post(START_OVER);
  for (const piece of snapshotPieces(reading.data)) post(piece);
  return { unchanged: false, digest, head: firstBytes, ...(reading.relay !== undefined ? { relay: reading.relay } : {}) };
}
