// The snapshot's movements put into columns where the answer is read (the
// snapshot worker; the main thread only where no worker can be had): its
// id, quantity and time in flat number lists, and each of its texts as an
// index into one list of the distinct texts (a workspace has far fewer
// products, locations and reasons than movements). The columns cross to
// the main thread without a copy, where movementLedger.ts reads rows out of
// them. A movement that does not fit this form (a time that is not the
// service's ISO text, an id or quantity that is not a number, a row that
// is not an object, a member missing or one more) is kept as it came, so a
// page always reads what the answer said.

import { isRecord, member } from './jsonText';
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
  private readonly dictionary: unknown[] = [];
  // The places of the texts by value, made at the first row read as a
  // value: until then the reader of the answer's bytes is the only one to
  // add texts, and it finds them by their bytes.
  private places: Map<unknown, number> | null = null;
  // Makes the texts of the places reserved for texts to come
  // (reservePlace) and not yet given: set by that reader, which keeps
  // their bytes until the texts are wanted.
  private makeReserved: (() => void) | null = null;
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
    const { values } = this;
    for (const row of rows) {
      // Only a row of exactly these members fits the columns: one more or
      // one missing is kept as it came.
      if (!isRecord(row) || Object.keys(row).length !== FIELD_COUNT || !this.numbersOf(row)) {
        this.reserve(this.length + 1);
        this.whole.push([this.length, row]);
        this.length += 1;
        continue;
      }
      for (let field = 0; field < FIELD_COUNT; field += 1) {
        const { name, kind } = MOVEMENT_FIELDS[field] as (typeof MOVEMENT_FIELDS)[number];
        if (kind === 'text') values[field] = this.place(member(row, name));
      }
      this.addMovement(values);
    }
  }

  // Puts a row's numbers and times into `values`: false for a member
  // missing, or one that is not its kind.
  private numbersOf(row: Record<string, unknown>): boolean {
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
    return true;
  }

  // One movement read straight into the columns: `values` by field, a
  // text as its place in the dictionary (`place`), a time as milliseconds.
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

  // The columns of every movement added, in lists of their exact length
  // (views of the lists as they grew: no copy).
  finish(): MovementColumns {
    this.makeReservedTexts();
    const { length, dictionary, whole } = this;
    const exact = <T extends Float64Array | Int32Array>(list: T, size: number): T => (list.length === size ? list : (list.subarray(0, size) as T));
    return {
      length,
      numbers: this.numbers.map((list) => exact(list, length)),
      texts: exact(this.texts, length * TEXTS),
      dictionary,
      whole,
    };
  }

  // The place of a text (or null) in the dictionary, added when new.
  place(value: unknown): number {
    if (this.places === null) this.makeReservedTexts();
    const places = (this.places ??= new Map(this.dictionary.map((known, place) => [known, place])));
    let place = places.get(value);
    if (place === undefined) {
      place = this.dictionary.length;
      this.dictionary.push(value);
      places.set(value, place);
    }
    return place;
  }

  // The place of a text (or null) that the reader of the answer's bytes
  // has not met before: a new one unless a row read as a value has it.
  placeNew(text: string | null): number {
    if (this.places !== null) return this.place(text);
    this.dictionary.push(text);
    return this.dictionary.length - 1;
  }

  // A place for a new text that the reader of the answer's bytes gives
  // later (setReserved), from `make`, which is called once before the
  // dictionary is read or searched by value; null once it is searched so
  // (the text is then wanted at once, through place).
  reservePlace(make: () => void): number | null {
    if (this.places !== null) return null;
    this.makeReserved = make;
    this.dictionary.push(null);
    return this.dictionary.length - 1;
  }

  setReserved(place: number, text: string): void {
    this.dictionary[place] = text;
  }

  private makeReservedTexts(): void {
    const make = this.makeReserved;
    this.makeReserved = null;
    make?.();
  }

  private reserve(size: number): void {
    const held = this.texts.length / TEXTS;
    if (size <= held) return;
    const capacity = Math.max(size, held * 2);
    const grown = <T extends Float64Array | Int32Array>(list: T, items: number): T => {
      const next = new (list.constructor as new (size: number) => T)(items);
      next.set(list);
      return next;
    };
    this.numbers = this.numbers.map((list) => grown(list, capacity));
    this.texts = grown(this.texts, capacity * TEXTS);
  }
}

export function movementColumns(rows: readonly unknown[]): MovementColumns {
  const builder = new MovementColumnsBuilder();
  builder.add(rows);
  return builder.finish();
}

// What to transfer (rather than copy) when the columns are posted.
export function columnBuffers(columns: MovementColumns): ArrayBuffer[] {
  return [...columns.numbers.map((list) => list.buffer), columns.texts.buffer].filter(
    (buffer): buffer is ArrayBuffer => buffer instanceof ArrayBuffer,
  );
}

// The dictionary as DictionaryText (see there); null for a dictionary that
// holds any other value, or a text that UTF-8 cannot carry as it is (half
// of a surrogate pair).
const LONE_SURROGATE = /\p{Cs}/u;

// The length in UTF-8 of a text without half a surrogate pair alone.
function utf8Length(text: string): number {
  let length = text.length;
  for (let at = 0; at < text.length; at += 1) {
    const code = text.charCodeAt(at);
    // Two bytes for U+0080 to U+07FF, three above, four for a pair.
    if (code >= 0x80) length += code < 0x800 || (code >= 0xd800 && code <= 0xdfff) ? 1 : 2;
  }
  return length;
}

export function dictionaryText(dictionary: readonly unknown[]): DictionaryText | null {
  const ends = new Int32Array(dictionary.length);
  let length = 0;
  for (let at = 0; at < dictionary.length; at += 1) {
    const entry = dictionary[at];
    if (entry === null) {
      ends[at] = -1 - length;
      continue;
    }
    if (typeof entry !== 'string') return null;
    length += utf8Length(entry);
    ends[at] = length;
  }
  const joined = dictionary.filter((entry) => entry !== null).join('');
  if (LONE_SURROGATE.test(joined)) return null;
  return { bytes: new TextEncoder().encode(joined), ends };
}
