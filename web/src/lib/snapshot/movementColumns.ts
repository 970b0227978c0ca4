// The snapshot's movements put into columns where the answer is read (the
// snapshot worker; the main thread only where no worker can be had): its
// id, quantity and time in flat number lists, and each of its texts as an
// index into one list of the distinct texts (a workspace has far fewer
// products, locations and reasons than movements). The columns cross to
// the main thread without a copy (but for the texts, as one text), where
// movementLedger.ts reads rows out of them. A movement that does not fit
// this form (a time that is not the service's ISO text, an id or quantity
// that is not a number, a text member that is neither a text nor null or
// that holds half of a surrogate pair, a row that is not an object, a
// member missing or one more) is kept as it came, so a page always reads
// what the answer said.

import { isRecord } from './jsonText';
import { FIELD_COUNT, IS_TEXT, MOVEMENT_FIELDS, NUMBERS, SLOTS, TEXTS, type DictionaryText, type MovementColumns } from './movementFields';

// The time of a timestamp in any other form, or NaN for a text that does
// not read back to itself (so that its own text is kept).
function exactTime(text: unknown): number {
  if (typeof text !== 'string') return NaN;
  const time = Date.parse(text);
  if (!Number.isFinite(time) || new Date(time).toISOString() !== text) return NaN;
  return time;
}

// The number written in `count` decimal digits at `at`, or -1.
function digitsAt(text: string, at: number, count: number): number {
  let value = 0;
  for (let place = at; place < at + count; place += 1) {
    const digit = text.charCodeAt(place) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// The same in the bytes of UTF-8 text.
function byteDigitsAt(bytes: Uint8Array, at: number, count: number): number {
  let value = 0;
  for (let place = at; place < at + count; place += 1) {
    const digit = (bytes[place] ?? 0) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
// Where the service's form "YYYY-MM-DDTHH:MM:SS.sssZ" has its separators.
const SEPARATORS: [number, number][] = [[4, 45], [7, 45], [10, 84], [13, 58], [16, 58], [19, 46], [23, 90]];
export const SERVICE_TIME_LENGTH = 24;

// The time of a moment given by its fields (-1 for a field that was not
// digits), or NaN when there is no such moment.
function fieldsTime(year: number, month: number, day: number, hour: number, minute: number, second: number, milli: number): number {
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23) return NaN;
  if (minute < 0 || minute > 59 || second < 0 || second > 59 || milli < 0) return NaN;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (day > (month === 2 && leap ? 29 : (MONTH_DAYS[month - 1] ?? 0))) return NaN;
  // Days since 1970-01-01 of a proleptic Gregorian date, counted in eras of
  // 400 years from a year that begins in March.
  const marchYear = month <= 2 ? year - 1 : year;
  const era = Math.floor(marchYear / 400);
  const yearOfEra = marchYear - era * 400;
  const dayOfYear = Math.floor((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  const days = era * 146097 + dayOfEra - 719468;
  return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + milli;
}

// The time of the service's own form of a timestamp (SQLite's
// strftime('%Y-%m-%dT%H:%M:%fZ'), which is also what toISOString writes for
// the years 0 to 9999), worked out by arithmetic, as Date.parse and a text
// comparison cost several times more per movement and a real ledger's times
// rarely repeat. NaN for any other text, even one that names a time.
export function serviceTime(text: string): number {
  if (text.length !== SERVICE_TIME_LENGTH) return NaN;
  for (const [at, code] of SEPARATORS) if (text.charCodeAt(at) !== code) return NaN;
  const digits = (at: number, count: number) => digitsAt(text, at, count);
  return fieldsTime(digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2), digits(20, 3));
}

// serviceTime of the text whose 24 UTF-8 bytes begin at `at`.
export function serviceTimeOfBytes(bytes: Uint8Array, at: number): number {
  if (at + SERVICE_TIME_LENGTH > bytes.length) return NaN;
  for (const [offset, code] of SEPARATORS) if (bytes[at + offset] !== code) return NaN;
  const digits = (offset: number, count: number) => byteDigitsAt(bytes, at + offset, count);
  return fieldsTime(digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2), digits(20, 3));
}

// What `Date.parse` gives for a movement's `created_at` when its text reads
// back to itself, else NaN.
export function movementTime(text: unknown): number {
  if (typeof text !== 'string') return NaN;
  const time = serviceTime(text);
  return Number.isNaN(time) ? exactTime(text) : time;
}

// Whether bytes [start, end) are well-formed UTF-8: no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
const continues = (code: number | undefined) => code !== undefined && code >= 0x80 && code <= 0xbf;
function wellFormed(bytes: Uint8Array, start: number, end: number): boolean {
  for (let at = start; at < end; ) {
    const first = bytes[at] as number;
    if (first < 0x80) {
      at += 1;
    } else if (first >= 0xc2 && first <= 0xdf) {
      if (at + 1 >= end || !continues(bytes[at + 1])) return false;
      at += 2;
    } else if (first >= 0xe0 && first <= 0xef) {
      const second = bytes[at + 1] as number;
      // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
      const low = first === 0xe0 ? 0xa0 : 0x80;
      const high = first === 0xed ? 0x9f : 0xbf;
      if (at + 2 >= end || second < low || second > high || !continues(bytes[at + 2])) return false;
      at += 3;
    } else if (first >= 0xf0 && first <= 0xf4) {
      const second = bytes[at + 1] as number;
      // No overlong forms (F0 80..8F) and nothing past U+10FFFF (F4 90..).
      const low = first === 0xf0 ? 0x90 : 0x80;
      const high = first === 0xf4 ? 0x8f : 0xbf;
      if (at + 3 >= end || second < low || second > high || !continues(bytes[at + 2]) || !continues(bytes[at + 3])) return false;
      at += 4;
    } else {
      return false;
    }
  }
  return true;
}

const LONE_SURROGATE = /\p{Cs}/u;

function grown<T extends Uint8Array | Int32Array | Float64Array>(list: T, size: number): T {
  const next = new (list.constructor as new (size: number) => T)(size);
  next.set(list);
  return next;
}

// The dictionary as it is made: the UTF-8 bytes of its texts one after
// another, each text once, and where each place ends in them. A text is
// found again by its bytes, through an open-addressed table of their
// FNV-1a hashes, and no text is made until the columns are finished: then
// all of them in one decoding (made one by one, the tens of thousands of
// texts of a large ledger cost the reading about a third of its time).
// Only well-formed UTF-8 is taken, so that equal texts have equal bytes and
// one place, whether they came as bytes or as values, and so that decoding
// the texts together gives each its own text.
class TextPlaces {
  private slots = new Int32Array(1 << 12).fill(-1);
  // By place: the hash of its text, and where its bytes end in `store` (for
  // null, -1 less the end of the bytes before it).
  private hashes = new Int32Array(1024);
  private ends = new Int32Array(1024);
  private store = new Uint8Array(1 << 16);
  private stored = 0;
  private count = 0;
  private nullAt = -1;
  private readonly encoder = new TextEncoder();
  private scratch = new Uint8Array(256);

  // The place of the text in bytes [start, end), whose FNV-1a hash is
  // given and whose bytes ORed together are `bits` (below 128: ASCII); -1
  // for bytes that are not well-formed UTF-8.
  find(bytes: Uint8Array, start: number, end: number, hash: number, bits: number): number {
    const length = end - start;
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const place = this.slots[slot] as number;
      if (place < 0) return bits < 128 || wellFormed(bytes, start, end) ? this.add(slot, bytes, start, end, hash) : -1;
      if (this.hashes[place] !== hash) continue;
      const from = this.startOf(place);
      if ((this.ends[place] as number) - from !== length) continue;
      let same = true;
      for (let at = 0; at < length; at += 1) {
        if (this.store[from + at] !== bytes[start + at]) {
          same = false;
          break;
        }
      }
      if (same) return place;
    }
  }

  // The place of a text given as a value (a row read by JSON.parse): the
  // same as for its bytes. -1 for half of a surrogate pair alone, which
  // UTF-8 cannot carry.
  findText(text: string): number {
    if (LONE_SURROGATE.test(text)) return -1;
    if (this.scratch.length < text.length * 3) this.scratch = new Uint8Array(text.length * 3);
    const { written } = this.encoder.encodeInto(text, this.scratch);
    // The hash the reader of the answer's bytes works out as it reads a text.
    let hash = 0x811c9dc5 | 0;
    for (let at = 0; at < written; at += 1) hash = Math.imul(hash ^ (this.scratch[at] as number), 16777619);
    return this.find(this.scratch, 0, written, hash, 0);
  }

  // The one place of null.
  nullPlace(): number {
    if (this.nullAt < 0) this.nullAt = this.newPlace(0, -1 - this.stored);
    return this.nullAt;
  }

  // The texts and nulls given places so far, decoded in one go. A leading
  // byte-order mark is a text's own character, not a marker.
  finish(): DictionaryText {
    const { store, stored, count } = this;
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(store.subarray(0, stored));
    // Where each place ends in UTF-16 code units: one for each byte that
    // begins a character, two for a character of four bytes.
    const ends = new Int32Array(count);
    let at = 0;
    let units = 0;
    for (let place = 0; place < count; place += 1) {
      const end = this.ends[place] as number;
      if (end < 0) {
        ends[place] = -1 - units;
        continue;
      }
      for (; at < end; at += 1) {
        const byte = store[at] as number;
        if ((byte & 0xc0) !== 0x80) units += byte >= 0xf0 ? 2 : 1;
      }
      ends[place] = units;
    }
    return { text, ends };
  }

  private startOf(place: number): number {
    const before = place > 0 ? (this.ends[place - 1] as number) : 0;
    return before < 0 ? -1 - before : before;
  }

  private newPlace(hash: number, end: number): number {
    const place = this.count;
    this.count += 1;
    if (place >= this.ends.length) {
      this.hashes = grown(this.hashes, place * 2);
      this.ends = grown(this.ends, place * 2);
    }
    this.hashes[place] = hash;
    this.ends[place] = end;
    return place;
  }

  private add(slot: number, bytes: Uint8Array, start: number, end: number, hash: number): number {
    const length = end - start;
    if (this.stored + length > this.store.length) this.store = grown(this.store, Math.max(this.store.length * 2, this.stored + length));
    this.store.set(bytes.subarray(start, end), this.stored);
    this.stored += length;
    const place = this.newPlace(hash, this.stored);
    this.slots[slot] = place;
    if (this.count * 2 > this.slots.length) this.rehash();
    return place;
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2).fill(-1);
    const mask = slots.length - 1;
    for (let place = 0; place < this.count; place += 1) {
      if (place === this.nullAt) continue;
      let slot = (this.hashes[place] as number) & mask;
      while ((slots[slot] as number) >= 0) slot = (slot + 1) & mask;
      slots[slot] = place;
    }
    this.slots = slots;
  }
}

// Puts movements into the compact form as they come, a list of rows at a
// time (the snapshot worker reads them while the answer still arrives).
// Its lists grow by doubling; `expected`, the number of movements the
// answer most likely holds (the last one's), sizes them at once, so that a
// list of hundreds of thousands is not copied into fresh memory a few times
// over while it is read.
export class MovementColumnsBuilder {
  private length = 0;
  private numbers: Float64Array[];
  private texts: Int32Array;
  // The dictionary: the reader of the answer's bytes finds a text by its
  // bytes (textPlace), a row read as a value by its text.
  private readonly dictionary = new TextPlaces();
  private readonly whole: [number, unknown][] = [];
  // Movements of one moment come together (a batch, an import).
  private lastText: unknown = undefined;
  private lastTime = NaN;
  // The values of the row being added, by field.
  private readonly values = new Float64Array(FIELD_COUNT);

  constructor(expected = 0) {
    // A little room for the movements posted since.
    const capacity = Math.max(1024, Math.floor(expected) + 1024);
    this.numbers = Array.from({ length: NUMBERS }, () => new Float64Array(capacity));
    this.texts = new Int32Array(capacity * TEXTS);
  }

  add(rows: readonly unknown[]): void {
    for (const row of rows) {
      // Only a row of exactly these members fits the columns: one more or
      // one missing is kept as it came.
      if (isRecord(row) && Object.keys(row).length === FIELD_COUNT && this.valuesOf(row)) {
        this.addMovement(this.values);
        continue;
      }
      this.reserve(this.length + 1);
      this.whole.push([this.length, row]);
      this.length += 1;
    }
  }

  // Puts a row's values into `values`: false for a member missing, or one
  // that is not its kind (a text member is a text or null).
  private valuesOf(row: Record<string, unknown>): boolean {
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      const { name, kind } = MOVEMENT_FIELDS[field] as (typeof MOVEMENT_FIELDS)[number];
      if (!Object.prototype.hasOwnProperty.call(row, name)) return false;
      const value = row[name];
      if (kind === 'number') {
        if (typeof value !== 'number') return false;
        this.values[field] = value;
      } else if (kind === 'time') {
        if (value !== this.lastText) {
          this.lastText = value;
          this.lastTime = movementTime(value);
        }
        if (Number.isNaN(this.lastTime)) return false;
        this.values[field] = this.lastTime;
      }
    }
    // The texts last: a row kept whole for its numbers adds none.
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      const { name, kind } = MOVEMENT_FIELDS[field] as (typeof MOVEMENT_FIELDS)[number];
      if (kind !== 'text') continue;
      const value = row[name];
      const place = value === null ? this.dictionary.nullPlace() : typeof value === 'string' ? this.dictionary.findText(value) : -1;
      if (place < 0) return false;
      this.values[field] = place;
    }
    return true;
  }

  // One movement read straight into the columns: `values` by field, a
  // text as its place in the dictionary (textPlace, nullPlace), a time as
  // milliseconds.
  addMovement(values: Float64Array): void {
    this.reserve(this.length + 1);
    const at = this.length;
    this.length += 1;
    const { numbers, texts } = this;
    const first = at * TEXTS;
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      const slot = SLOTS[field] as number;
      const value = values[field] as number;
      if (IS_TEXT[field]) texts[first + slot] = value;
      else (numbers[slot] as Float64Array)[at] = value;
    }
  }

  // The place in the dictionary of the text whose UTF-8 bytes are [start,
  // end) in `bytes`, with their FNV-1a hash and their bytes ORed together
  // (`bits`); -1 for bytes that are not well-formed UTF-8 (the row is then
  // read by JSON.parse, as the decoder of the whole answer reads them).
  textPlace(bytes: Uint8Array, start: number, end: number, hash: number, bits: number): number {
    return this.dictionary.find(bytes, start, end, hash, bits);
  }

  nullPlace(): number {
    return this.dictionary.nullPlace();
  }

  // The columns of every movement added, in lists of their exact length
  // (views of the lists as they grew: no copy).
  finish(): MovementColumns {
    const { length, whole } = this;
    const exact = <T extends Float64Array | Int32Array>(list: T, size: number): T => (list.length === size ? list : (list.subarray(0, size) as T));
    return {
      length,
      numbers: this.numbers.map((list) => exact(list, length)),
      texts: exact(this.texts, length * TEXTS),
      dictionary: this.dictionary.finish(),
      whole,
    };
  }

  private reserve(size: number): void {
    const held = this.texts.length / TEXTS;
    if (size <= held) return;
    const capacity = Math.max(size, held * 2);
    this.numbers = this.numbers.map((list) => grown(list, capacity));
    this.texts = grown(this.texts, capacity * TEXTS);
  }
}

export function movementColumns(rows: readonly unknown[]): MovementColumns {
  const builder = new MovementColumnsBuilder();
  builder.add(rows);
  return builder.finish();
}

// What to transfer (rather than copy) when the columns are posted (the
// dictionary's text is copied, once).
export function columnBuffers(columns: MovementColumns): ArrayBuffer[] {
  const { numbers, texts, dictionary } = columns;
  return [...numbers.map((list) => list.buffer), texts.buffer, dictionary.ends.buffer].filter(
    (buffer): buffer is ArrayBuffer => buffer instanceof ArrayBuffer,
  );
}
