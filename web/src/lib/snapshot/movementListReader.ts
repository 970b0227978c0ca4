// Reads a snapshot answer's movements list from its UTF-8 bytes straight
// into the ledger's columns, as the bytes arrive (the snapshot worker). The
// list is most of a large answer, and the service writes every movement the
// same way: an object of its members (MOVEMENT_FIELDS), numbers in plain
// digits, texts without escapes, the time in its fixed form. Such a row is
// read here in one pass over its bytes, each of its tokens by the readers
// of jsonText.ts, with no text built for it and each of its texts found in
// the dictionary by its bytes (the texts met are decoded once, all
// together, when the columns are finished). Anything else (whitespace,
// escapes, bytes that are not well-formed UTF-8, another number form, a
// member missing, named twice or unknown, a time in another form, an item
// that is not an object) is read from the exact text of that item by
// JSON.parse, and the ledger takes it as it takes any row; text that is not
// a list's item stops the reading, and the answer is then read whole.
// Single thread; one reader per answer.
import {
  CLOSE_LIST,
  CLOSE_RECORD,
  COLON,
  COMMA,
  joinChunks,
  literalEnd,
  MORE,
  OPEN_RECORD,
  plainStringEnd,
  sameStringEnd,
  spaceEnd,
  UNREAD,
  ValueEnd,
  wholeNumberEnd,
} from './jsonText';
import { MovementColumnsBuilder, SERVICE_TIME_LENGTH, serviceTimeOfBytes } from './movementColumns';
import { FIELD_COUNT, MOVEMENT_FIELDS } from './movementFields';

const NULL_BYTES = new TextEncoder().encode('null');

// What `push` and the readers of one item give when they have no place to
// give: more bytes are needed, or the text is not what they read.
export { MORE, UNREAD };

// A movement's members by their place in MOVEMENT_FIELDS.
const FIELD_BYTES = MOVEMENT_FIELDS.map(({ name }) => new TextEncoder().encode(name));
const FIELD_KINDS = MOVEMENT_FIELDS.map(({ kind }) => kind);
const ALL_FIELDS = (1 << FIELD_COUNT) - 1;

// Takes the bytes that follow the list's "[" in parts, in order, and puts
// its items into `builder`.
export class MovementListReader {
  private readonly decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  // Between items (after one, before its "," or the list's "]"), or at one.
  private betweenItems = false;
  private items = 0;
  private failed = false;
  // The parts of an item begun in earlier parts, and where the search for
  // its end stands.
  private partial: Uint8Array[] = [];
  private readonly itemEnding = new ValueEnd();
  // The last row's values, filled by `row`.
  private readonly values = new Float64Array(FIELD_COUNT);
  // The hash and bits of the last text read (plainStringEnd).
  private readonly sums = new Int32Array(2);
  private readonly lastTime = new Uint8Array(SERVICE_TIME_LENGTH);
  private lastTimeValue = NaN;
  // The members' order in the last row read: the next row most likely has it.
  private readonly order = MOVEMENT_FIELDS.map((_, field) => field);

  constructor(private readonly builder: MovementColumnsBuilder) {}

  // Reads the part; gives the place in it just after the list's "]", MORE
  // while the list goes on, or UNREAD once its text is not a list's items.
  push(part: Uint8Array): number {
    if (this.failed) return UNREAD;
    let at = 0;
    if (this.partial.length > 0) {
      const end = this.itemEnd(part, 0);
      if (end === MORE) {
        this.partial.push(part.slice());
        return MORE;
      }
      if (end === UNREAD) return this.fail();
      const item = joinChunks([...this.partial, part.subarray(0, end)]);
      this.partial = [];
      if (!this.item(item, 0, item.length, part[end] as number, true)) return this.fail();
      at = end;
    }
    for (;;) {
      at = spaceEnd(part, at, part.length);
      if (at >= part.length) break;
      const code = part[at] as number;
      if (this.betweenItems) {
        if (code === COMMA) this.betweenItems = false;
        else if (code === CLOSE_LIST) return at + 1;
        else return this.fail();
        at += 1;
        continue;
      }
      this.items += 1;
      const read = code === OPEN_RECORD ? this.row(part, at, part.length) : UNREAD;
      if (read >= 0) {
        at = read;
        this.betweenItems = true;
        continue;
      }
      this.itemEnding.reset();
      const end = this.itemEnd(part, at);
      if (end === MORE) {
        this.partial = [part.slice(at)];
        return MORE;
      }
      // A row cut short by the part's end is read again whole.
      if (end === UNREAD || !this.item(part, at, end, part[end] as number, read === MORE)) return this.fail();
      at = end;
    }
    return MORE;
  }

  private fail(): number {
    this.failed = true;
    this.partial = [];
    return UNREAD;
  }

  // Where the item ends: the "," or "]" after it, MORE, or UNREAD for a
  // closing bracket that closes nothing; resumes where the last part left.
  private itemEnd(bytes: Uint8Array, from: number): number {
    const at = this.itemEnding.next(bytes, from);
    if (at < 0) return MORE;
    return bytes[at] === CLOSE_RECORD ? UNREAD : at;
  }

  // One whole item, bytes [start, end), before `ending` ("," or "]"):
  // false for text that is not an item (an empty item is one only as the
  // whole of an empty list).
  private item(bytes: Uint8Array, start: number, end: number, ending: number, tryRow: boolean): boolean {
    this.betweenItems = true;
    const first = spaceEnd(bytes, start, end);
    if (first === end) return ending === CLOSE_LIST && this.items === 1;
    if (tryRow && bytes[first] === OPEN_RECORD) {
      const after = this.row(bytes, first, end);
      if (after >= 0) return spaceEnd(bytes, after, end) === end;
    }
    let value: unknown;
    try {
      value = JSON.parse(this.decoder.decode(bytes.subarray(start, end)));
    } catch {
      return false;
    }
    this.builder.add([value]);
    return true;
  }

  // A movement in the service's own form at `start` (its "{"), read into
  // the columns: the place just after its "}", MORE when it goes on past
  // `limit`, UNREAD for any other form (nothing is added then).
  private row(bytes: Uint8Array, start: number, limit: number): number {
    const values = this.values;
    let at = start + 1;
    let seen = 0;
    for (let index = 0; ; index += 1) {
      const field = this.fieldAt(bytes, at, limit, index);
      if (field < 0) return field;
      const bit = 1 << field;
      if ((seen & bit) !== 0) return UNREAD;
      seen |= bit;
      at += (FIELD_BYTES[field] as Uint8Array).length + 2;
      if (at >= limit) return MORE;
      if (bytes[at] !== COLON) return UNREAD;
      at += 1;
      if (at >= limit) return MORE;
      const kind = FIELD_KINDS[field];
      at = kind === 'number' ? wholeNumberEnd(bytes, at, limit, values, field) : kind === 'time' ? this.time(bytes, at, limit, field) : this.text(bytes, at, limit, field);
      if (at < 0) return at;
      if (at >= limit) return MORE;
      const code = bytes[at];
      at += 1;
      if (code === CLOSE_RECORD) break;
      if (code !== COMMA) return UNREAD;
    }
    if (seen !== ALL_FIELDS) return UNREAD;
    this.builder.addMovement(values);
    return at;
  }

  // Which member's name begins at `at` (its quote), the `index`th of its
  // row; MORE, or UNREAD for a name that is not a movement's.
  private fieldAt(bytes: Uint8Array, at: number, limit: number, index: number): number {
    const expected = this.order[index];
    if (expected !== undefined) {
      const found = this.nameAt(bytes, at, limit, expected);
      if (found !== UNREAD) return found;
    }
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      if (field === expected) continue;
      const found = this.nameAt(bytes, at, limit, field);
      if (found === MORE) return MORE;
      if (found >= 0) {
        if (index < this.order.length) this.order[index] = field;
        return field;
      }
    }
    return UNREAD;
  }

  // `field` when its name is at `at`.
  private nameAt(bytes: Uint8Array, at: number, limit: number, field: number): number {
    const end = sameStringEnd(bytes, at, limit, FIELD_BYTES[field] as Uint8Array);
    return end < 0 ? end : field;
  }

  // A time in the service's form, into `values[field]`. Most rows give
  // the time of the row before, whose text is then found by its bytes.
  private time(bytes: Uint8Array, start: number, limit: number, field: number): number {
    const after = start + SERVICE_TIME_LENGTH + 2;
    if (Number.isNaN(this.lastTimeValue) || sameStringEnd(bytes, start, limit, this.lastTime) !== after) {
      const end = plainStringEnd(bytes, start, limit, this.sums);
      if (end !== after) return end < 0 ? end : UNREAD;
      const time = serviceTimeOfBytes(bytes, start + 1);
      if (Number.isNaN(time)) return UNREAD;
      this.lastTime.set(bytes.subarray(start + 1, after - 1));
      this.lastTimeValue = time;
    }
    this.values[field] = this.lastTimeValue;
    return after;
  }

  // A text without escapes, or null, into `values[field]` as its place.
  private text(bytes: Uint8Array, start: number, limit: number, field: number): number {
    if (bytes[start] === NULL_BYTES[0]) {
      const after = literalEnd(bytes, start, limit, NULL_BYTES);
      if (after < 0) return after;
      this.values[field] = this.builder.nullPlace();
      return after;
    }
    const after = plainStringEnd(bytes, start, limit, this.sums);
    if (after < 0) return after;
    const place = this.builder.textPlace(bytes, start + 1, after - 1, this.sums[0] as number, this.sums[1] as number);
    if (place < 0) return UNREAD;
    this.values[field] = place;
    return after;
  }
}
