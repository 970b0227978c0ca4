// Reads a snapshot answer's movements list from its UTF-8 bytes straight
// into the ledger's columns, as the bytes arrive (the snapshot worker). The
// list is most of a large answer, and the service writes every movement the
// same way: an object of its members (MOVEMENT_FIELDS), numbers in plain
// digits, texts without escapes, the time in its fixed form. Such a row is
// read here in one pass over its bytes, each of its tokens by the readers
// of jsonText.ts, with no text built for it and each of its texts found in
// the dictionary by its bytes (the texts met are decoded once, all
// together, when the dictionary is wanted). Anything else
// (whitespace, escapes, another number form, a member missing, named twice
// or unknown, a time in another form, an item that is not an object) is
// read from the exact text of that item by JSON.parse, and the ledger takes
// it as it takes any row; text that is not a list's item stops the
// reading, and the answer is then read whole.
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
import { FIELD_COUNT, MOVEMENT_FIELDS, MovementColumnsBuilder, SERVICE_TIME_LENGTH, serviceTimeOfBytes } from './movementLedger';

const NULL_BYTES = new TextEncoder().encode('null');

// What `push` and the readers of one item give when they have no place to
// give: more bytes are needed, or the text is not what they read.
export { MORE, UNREAD };

// A movement's members by their place in MOVEMENT_FIELDS.
const FIELD_BYTES = MOVEMENT_FIELDS.map(({ name }) => new TextEncoder().encode(name));
const FIELD_KINDS = MOVEMENT_FIELDS.map(({ kind }) => kind);
const ALL_FIELDS = (1 << FIELD_COUNT) - 1;
const continues = (code: number | undefined) => code !== undefined && code >= 0x80 && code <= 0xbf;

// The UTF-16 units TextDecoder gives for bytes [start, end) of well-formed
// UTF-8; -1 for bytes that are not (the decoder's replacements are its own
// to make).
function utf16Units(bytes: Uint8Array, start: number, end: number): number {
  let count = 0;
  for (let at = start; at < end; ) {
    const first = bytes[at] as number;
    if (first < 0x80) {
      count += 1;
      at += 1;
    } else if (first >= 0xc2 && first <= 0xdf) {
      if (at + 1 >= end || !continues(bytes[at + 1])) return -1;
      count += 1;
      at += 2;
    } else if (first >= 0xe0 && first <= 0xef) {
      const second = bytes[at + 1] as number;
      // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
      const low = first === 0xe0 ? 0xa0 : 0x80;
      const high = first === 0xed ? 0x9f : 0xbf;
      if (at + 2 >= end || second < low || second > high || !continues(bytes[at + 2])) return -1;
      count += 1;
      at += 3;
    } else if (first >= 0xf0 && first <= 0xf4) {
      const second = bytes[at + 1] as number;
      // No overlong forms (F0 80..8F) and nothing past U+10FFFF (F4 90..).
      const low = first === 0xf0 ? 0x90 : 0x80;
      const high = first === 0xf4 ? 0x8f : 0xbf;
      if (at + 3 >= end || second < low || second > high || !continues(bytes[at + 2]) || !continues(bytes[at + 3])) return -1;
      count += 2;
      at += 4;
    } else {
      return -1;
    }
  }
  return count;
}

// The dictionary's places of the texts met so far, found by their bytes: an
// open-addressed table of FNV-1a hashes. A text met for the first time
// gets a place at once, and its text is made later from the bytes kept
// here, all of them in one decoding, when the dictionary is wanted: made
// one by one, the tens of thousands of texts of a large ledger cost the
// reading about a third of its time.
class TextPlaces {
  private slots = new Int32Array(1 << 12).fill(-1);
  private hashes = new Int32Array(1024);
  private starts = new Int32Array(1024);
  private lengths = new Int32Array(1024);
  private places = new Int32Array(1024);
  // The UTF-16 units of each text still to be made; -1 for one made when
  // met (bytes that are not well-formed UTF-8, or a dictionary already
  // searched by value).
  private units = new Int32Array(1024);
  private store = new Uint8Array(1 << 16);
  private stored = 0;
  private count = 0;
  // The first entry whose text may not be made yet.
  private unmade = 0;
  private readonly decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  private readonly makeTexts = () => this.make();

  constructor(private readonly builder: MovementColumnsBuilder) {}

  // The place of the text in bytes [start, end), whose hash is given and
  // whose bytes ORed together are `bits` (below 128: ASCII).
  find(bytes: Uint8Array, start: number, end: number, hash: number, bits: number): number {
    const length = end - start;
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] as number;
      if (entry < 0) return this.add(slot, bytes, start, end, hash, bits);
      if (this.hashes[entry] !== hash || this.lengths[entry] !== length) continue;
      const from = this.starts[entry] as number;
      let same = true;
      for (let at = 0; at < length; at += 1) {
        if (this.store[from + at] !== bytes[start + at]) {
          same = false;
          break;
        }
      }
      if (same) return this.places[entry] as number;
    }
  }

  private add(slot: number, bytes: Uint8Array, start: number, end: number, hash: number, bits: number): number {
    const length = end - start;
    let units = bits < 128 ? length : utf16Units(bytes, start, end);
    let place = units < 0 ? null : this.builder.reservePlace(this.makeTexts);
    if (place === null) {
      units = -1;
      place = this.builder.placeNew(this.decoder.decode(bytes.subarray(start, end)));
    }
    const entry = this.count;
    this.count += 1;
    if (entry >= this.hashes.length) {
      this.hashes = grown(this.hashes, entry * 2);
      this.starts = grown(this.starts, entry * 2);
      this.lengths = grown(this.lengths, entry * 2);
      this.places = grown(this.places, entry * 2);
      this.units = grown(this.units, entry * 2);
    }
    if (this.stored + length > this.store.length) {
      const store = new Uint8Array(Math.max(this.store.length * 2, this.stored + length));
      store.set(this.store.subarray(0, this.stored));
      this.store = store;
    }
    const store = this.store;
    const stored = this.stored;
    for (let at = 0; at < length; at += 1) store[stored + at] = bytes[start + at] as number;
    this.hashes[entry] = hash;
    this.starts[entry] = stored;
    this.lengths[entry] = length;
    this.places[entry] = place;
    this.units[entry] = units;
    this.stored += length;
    this.slots[slot] = entry;
    if (this.count * 2 > this.slots.length) this.rehash();
    return place;
  }

  // Gives the builder the texts of the places reserved since the last
  // time: one decoding of their bytes, cut by their lengths, when they are
  // all well-formed (decoding well-formed parts together gives the same
  // text as decoding each), else each one's own.
  private make(): void {
    const from = this.unmade;
    const to = this.count;
    this.unmade = to;
    let together = true;
    for (let entry = from; entry < to; entry += 1) if ((this.units[entry] as number) < 0) together = false;
    if (together && from < to) {
      const all = this.decoder.decode(this.store.subarray(this.starts[from], this.stored));
      let at = 0;
      for (let entry = from; entry < to; entry += 1) {
        const end = at + (this.units[entry] as number);
        this.builder.setReserved(this.places[entry] as number, all.slice(at, end));
        at = end;
      }
      return;
    }
    for (let entry = from; entry < to; entry += 1) {
      if ((this.units[entry] as number) < 0) continue;
      const start = this.starts[entry] as number;
      this.builder.setReserved(this.places[entry] as number, this.decoder.decode(this.store.subarray(start, start + (this.lengths[entry] as number))));
    }
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2).fill(-1);
    const mask = slots.length - 1;
    for (let entry = 0; entry < this.count; entry += 1) {
      let slot = (this.hashes[entry] as number) & mask;
      while ((slots[slot] as number) >= 0) slot = (slot + 1) & mask;
      slots[slot] = entry;
    }
    this.slots = slots;
  }
}

function grown(list: Int32Array, size: number): Int32Array {
  const next = new Int32Array(size);
  next.set(list);
  return next;
}

// Takes the bytes that follow the list's "[" in parts, in order, and puts
// its items into `builder`.
export class MovementListReader {
  private readonly texts: TextPlaces;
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
  private nullPlace = -1;
  private readonly lastTime = new Uint8Array(SERVICE_TIME_LENGTH);
  private lastTimeValue = NaN;
  // The members' order in the last row read: the next row most likely has it.
  private readonly order = MOVEMENT_FIELDS.map((_, field) => field);

  constructor(private readonly builder: MovementColumnsBuilder) {
    this.texts = new TextPlaces(builder);
  }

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
      if (this.nullPlace < 0) this.nullPlace = this.builder.placeNew(null);
      this.values[field] = this.nullPlace;
      return after;
    }
    const after = plainStringEnd(bytes, start, limit, this.sums);
    if (after < 0) return after;
    this.values[field] = this.texts.find(bytes, start + 1, after - 1, this.sums[0] as number, this.sums[1] as number);
    return after;
  }
}
