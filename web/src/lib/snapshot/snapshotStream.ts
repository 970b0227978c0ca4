// Reading a snapshot answer while its bytes still arrive (the snapshot
// worker). The service writes the movements first, newest first, and they
// are most of the answer: once an answer is known to have changed, its
// movements are decoded, parsed and put into their compact form a few
// hundred rows at a time as they come, and each section after them (the
// operations' lists, the products) is parsed once its end arrives, so that
// when the last byte is in only the last section is left to read.
//
// An answer is known to have changed when the program says so (the desktop
// shell tells the digest of a held answer before it is fetched), when there
// is no snapshot shown, or as soon as its first bytes differ from those of
// the answer shown (a new movement changes the first row). Otherwise the
// bytes are only kept until their digest settles it, as before.
//
// Whatever the reading here cannot take in its stride (an answer of another
// shape, text that is not JSON, a member named twice) is read whole at the
// end as it always was, so the result and any failure are the same as
// JSON.parse of the whole text would give. No state between calls.
import { fetchHeldAnswer } from './heldAnswer';
import { MovementColumnsBuilder, type MovementColumns } from './movementLedger';
import { envelopeData, postToRelay, requireJson, type Envelope } from './relayAnswer';
import {
  ANSWER_GONE,
  answerDigest,
  readSnapshotText,
  snapshotPieces,
  type SnapshotPiece,
  type SnapshotSource,
} from './snapshotAnswer';

// The openings of the answer forms whose movements come first: the
// desktop's JSON value and the relay's envelope, with the names on the way
// to the movements list.
const OPENINGS: { text: string; path: string[] }[] = [
  { text: '{"movements":[', path: ['movements'] },
  { text: '{"data":{"movements":[', path: ['data', 'movements'] },
];

// Bytes of an answer kept to tell the next answer's first bytes by.
export const HEAD_BYTES = 64 * 1024;

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const OPEN_LIST = 91;
const CLOSE_LIST = 93;
const OPEN_RECORD = 123;
const CLOSE_RECORD = 125;
const ONLY_WHITESPACE = /^[ \t\n\r]*$/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Own members only, whatever their names ("__proto__" included).
function member(target: Record<string, unknown>, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(target, key) ? target[key] : undefined;
}

function setMember(target: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}

// The text that follows the movements list in the object that holds it
// (the rest of the snapshot's sections, then the end of the answer): each
// member of that object is parsed as soon as the comma after it arrives,
// so that when the last byte is in only the last member is left to parse.
// `failed` once the text cannot be read so (the answer is then read whole).
class FollowingMembers {
  readonly parsed: [string, unknown][] = [];
  // Commas seen at the holder's level (the first follows the list).
  commas = 0;
  failed = false;
  // The text after the last member parsed, in the parts it came in (a
  // member of megabytes is joined once, not at every part).
  private readonly parts: string[] = [];
  private depth = 0;
  private inString = false;
  private escaped = false;
  private closed = false;

  // `names`: member names that must be left to the reading of the whole.
  constructor(private readonly names: readonly string[]) {}

  // The text after the last member parsed.
  takeTail(): string {
    const tail = this.parts.join('');
    this.parts.length = 0;
    return tail;
  }

  push(text: string): void {
    if (this.failed) return;
    if (this.closed) {
      this.parts.push(text);
      return;
    }
    let start = 0;
    for (let at = 0; at < text.length; at += 1) {
      const code = text.charCodeAt(at);
      if (this.inString) {
        if (this.escaped) this.escaped = false;
        else if (code === BACKSLASH) this.escaped = true;
        else if (code === QUOTE) this.inString = false;
      } else if (code === QUOTE) {
        this.inString = true;
      } else if (code === OPEN_LIST || code === OPEN_RECORD) {
        this.depth += 1;
      } else if (code === CLOSE_LIST || code === CLOSE_RECORD) {
        if (this.depth === 0) {
          // The holder's end: what is left is parsed at the end.
          this.closed = true;
          break;
        }
        this.depth -= 1;
      } else if (code === COMMA && this.depth === 0) {
        this.parts.push(text.slice(start, at));
        if (!this.take(this.takeTail())) {
          this.failed = true;
          return;
        }
        start = at + 1;
      }
    }
    this.parts.push(start > 0 ? text.slice(start) : text);
  }

  // One member's text (before the first comma: only whitespace).
  private take(text: string): boolean {
    this.commas += 1;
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
    this.parsed.push([name, member(record as Record<string, unknown>, name)]);
    return true;
  }
}

// Takes the text of an answer in parts, in order, and reads its leading
// movements list as it goes, then the members after it; `finish` gives the answer with that list in
// its compact form, or null when the answer must be read whole instead.
export class MovementSplitter {
  private state: 'opening' | 'rows' | 'rest' | 'off' = 'opening';
  private opening: (typeof OPENINGS)[number] | null = null;
  // Text of the list not yet parsed, and how much of it has been scanned.
  private pending = '';
  private scanned = 0;
  private depth = 0;
  private inString = false;
  private escaped = false;
  private rows = 0;
  private readonly builder = new MovementColumnsBuilder();
  private following: FollowingMembers | null = null;

  push(text: string): void {
    if (this.state === 'off' || text === '') return;
    if (this.state === 'rest') {
      this.following?.push(text);
      return;
    }
    this.pending += text;
    if (this.state === 'opening' && !this.open()) return;
    this.scan();
  }

  finish(): { value: unknown; path: string[]; movements: MovementColumns } | null {
    if (this.state !== 'rest' || this.opening === null) return null;
    const { text: opening, path } = this.opening;
    const following = this.following;
    if (following === null || following.failed) return null;
    const rest = following.takeTail();
    // A later member of one of these names would replace the list read
    // here (JSON.parse keeps the last); a name may hide behind an escape.
    if (rest.includes('\\u') || path.some((name) => rest.includes(`"${name}"`))) return null;
    let value: unknown;
    try {
      value = JSON.parse(`${opening.slice(0, -1)}0${following.commas > 0 ? ',' : ''}${rest}`);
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
      // JSON.parse would keep a name given twice at its first place with
      // its last value: such an answer is read whole.
      if (following.parsed.some(([name]) => Object.prototype.hasOwnProperty.call(holder, name))) return null;
      const rebuilt: Record<string, unknown> = {};
      setMember(rebuilt, listName, 0);
      for (const [name, parsed] of following.parsed) setMember(rebuilt, name, parsed);
      for (const name of Object.keys(holder)) if (name !== listName) setMember(rebuilt, name, member(holder, name));
      if (isRecord(parent)) setMember(parent, path[path.length - 2] as string, rebuilt);
      else value = rebuilt;
    }
    return { value, path, movements: this.builder.finish() };
  }

  // Whether the text so far begins with an opening (then the list is
  // read); stays in 'opening' while it may yet.
  private open(): boolean {
    for (const opening of OPENINGS) {
      if (this.pending.startsWith(opening.text)) {
        this.opening = opening;
        this.pending = this.pending.slice(opening.text.length);
        this.state = 'rows';
        return true;
      }
    }
    if (!OPENINGS.some((opening) => opening.text.startsWith(this.pending))) this.off();
    return false;
  }

  private off(): void {
    this.state = 'off';
    this.pending = '';
    this.following = null;
  }

  // Finds the ends of the list's items in the text not yet scanned, and
  // parses every whole item so far.
  private scan(): void {
    const text = this.pending;
    let lastComma = -1;
    for (let at = this.scanned; at < text.length; at += 1) {
      const code = text.charCodeAt(at);
      if (this.inString) {
        if (this.escaped) this.escaped = false;
        else if (code === BACKSLASH) this.escaped = true;
        else if (code === QUOTE) this.inString = false;
      } else if (code === QUOTE) {
        this.inString = true;
      } else if (code === OPEN_LIST || code === OPEN_RECORD) {
        this.depth += 1;
      } else if (code === CLOSE_LIST || code === CLOSE_RECORD) {
        if (this.depth > 0) {
          this.depth -= 1;
        } else {
          // The list's own end, or a stray brace.
          if (code !== CLOSE_LIST || !this.parse(text.slice(0, at), true)) return this.off();
          this.pending = '';
          this.state = 'rest';
          this.following = new FollowingMembers(this.opening?.path ?? []);
          this.following.push(text.slice(at + 1));
          return;
        }
      } else if (code === COMMA && this.depth === 0) {
        lastComma = at;
      }
    }
    if (lastComma >= 0) {
      if (!this.parse(text.slice(0, lastComma), false)) return this.off();
      this.pending = text.slice(lastComma + 1);
    }
    this.scanned = this.pending.length;
  }

  // Parses items of the list; false for text that is not a list's items
  // (an empty item is one only as the whole of an empty list).
  private parse(items: string, last: boolean): boolean {
    if (ONLY_WHITESPACE.test(items)) return last && this.rows === 0;
    let rows: unknown[];
    try {
      rows = JSON.parse(`[${items}]`) as unknown[];
    } catch {
      return false;
    }
    this.rows += rows.length;
    this.builder.add(rows);
    return true;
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

// The first `size` bytes of the chunks.
export function headOf(chunks: readonly Uint8Array[], size = HEAD_BYTES): Uint8Array {
  const total = Math.min(
    size,
    chunks.reduce((sum, chunk) => sum + chunk.length, 0),
  );
  const head = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    if (at >= total) break;
    const part = chunk.subarray(0, total - at);
    head.set(part, at);
    at += part.length;
  }
  return head;
}

export function joinChunks(chunks: readonly Uint8Array[]): Uint8Array {
  if (chunks.length === 1 && chunks[0] !== undefined) return chunks[0];
  const bytes = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// What a streamed reading gives: whether the answer is the known one, its
// digest, and its first bytes (to tell the next answer by).
export type StreamedReading = { unchanged: boolean; digest: string; head: Uint8Array };

// Reads the answer at `source` as it arrives, handing a changed one over in
// pieces through `post` (in order, all before the promise resolves), as
// readSnapshotText and snapshotPieces would of its whole text. `knownHead`
// is the first bytes of the answer whose digest is `known`, when kept.
export async function readSnapshotStream(
  source: SnapshotSource,
  known: string | null,
  knownHead: Uint8Array | null,
  post: (piece: SnapshotPiece) => void,
): Promise<StreamedReading> {
  let response: Response;
  let envelope: 'relay-ok' | 'relay-failed' | 'none';
  let told: string | null = null;
  if (source.kind === 'relay') {
    response = await postToRelay(source.body);
    requireJson(response);
    envelope = response.ok ? 'relay-ok' : 'relay-failed';
  } else {
    response = await fetchHeldAnswer(source.url);
    if (!response.ok) throw ANSWER_GONE;
    envelope = 'none';
    told = source.digest ?? null;
  }
  // A failed envelope is read whole: there is nothing to draw.
  const readable = envelope !== 'relay-failed';
  const chunks: Uint8Array[] = [];
  const head = new HeadComparison(knownHead);
  let splitter: MovementSplitter | null = null;
  const decoder = new TextDecoder();
  const startReading = () => {
    splitter = new MovementSplitter();
    for (const chunk of chunks) splitter.push(decoder.decode(chunk, { stream: true }));
  };
  if (readable && (known === null || (told !== null && told !== known))) startReading();
  const reader = response.body?.getReader();
  for (;;) {
    const next = reader === undefined ? { done: true as const } : await reader.read();
    if (next.done) break;
    chunks.push(next.value);
    if (splitter !== null) {
      (splitter as MovementSplitter).push(decoder.decode(next.value, { stream: true }));
      continue;
    }
    head.take(next.value);
    if (readable && head.differs) startReading();
  }
  const firstBytes = headOf(chunks);
  const bytes = joinChunks(chunks);
  chunks.length = 0;
  // The digest is worked out beside the rest of the reading.
  const digesting = told !== null ? Promise.resolve(told) : answerDigest(bytes);
  let read: { value: unknown; movements: MovementColumns } | null = null;
  if (splitter !== null) {
    const streamed = splitter as MovementSplitter;
    streamed.push(decoder.decode());
    const found = streamed.finish();
    if (found !== null) read = { value: found.value, movements: found.movements };
  }
  if (read !== null) {
    // The reading started early only for an answer known to differ from
    // the one shown: its pieces go out while the digest is worked out.
    const data = envelope === 'none' ? read.value : envelopeData(read.value as Envelope, envelope === 'relay-ok');
    for (const piece of snapshotPieces(data, undefined, read.movements)) post(piece);
    return { unchanged: false, digest: await digesting, head: firstBytes };
  }
  const digest = await digesting;
  if (readable && digest === known) return { unchanged: true, digest, head: firstBytes };
  const reading = readSnapshotText({ unchanged: false, digest, text: new TextDecoder().decode(bytes), envelope });
  if (reading.unchanged) return { unchanged: true, digest, head: firstBytes };
  for (const piece of snapshotPieces(reading.data)) post(piece);
  return { unchanged: false, digest, head: firstBytes };
}
