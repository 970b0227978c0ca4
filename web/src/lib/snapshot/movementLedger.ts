// The snapshot's movements in a compact form. A large workspace has
// hundreds of thousands of movements, and the page keeps them for as long
// as it shows the snapshot: as one object per movement they weigh about
// twice the answer's text. Here a movement is a few numbers: its id,
// quantity and time in flat number lists, and each of its texts as an index
// into one list of the distinct texts (a workspace has far fewer products,
// locations and reasons than movements). A row object is built only when a
// page reads a movement (the ledger's visible rows, an export).
//
// The lists are built where the answer is parsed (the snapshot worker) and
// cross to the main thread without a copy. A movement that does not fit
// this form (a time that is not the service's ISO text, an id or quantity
// that is not a number, a row that is not an object, a member missing or
// one more) is kept as it came, so a page always reads what the answer said.

import { isRecord, member } from './jsonText';

// A movement as the service writes it, and as the ledger gives it back.
export interface MovementRow {
  id: number;
  name: string;
  sku: string;
  quantity: number;
  reason: string;
  // UTC, ISO 8601 with milliseconds and a final "Z".
  created_at: string;
  location: string;
  adjustment_code: string | null;
}

// A movement's members, in the order a row gives them back: each is a
// number, the time (the service's ISO text, kept as milliseconds since
// 1970, UTC) or a text (or null), kept as its place in the dictionary. The
// columns, the builder, the rows and the reader of the answer's bytes
// (movementListReader.ts) all follow from this list: a new member is a new
// line here and in MovementRow.
export const MOVEMENT_FIELDS = [
  { name: 'id', kind: 'number' },
  { name: 'name', kind: 'text' },
  { name: 'sku', kind: 'text' },
  { name: 'quantity', kind: 'number' },
  { name: 'reason', kind: 'text' },
  { name: 'created_at', kind: 'time' },
  { name: 'location', kind: 'text' },
  { name: 'adjustment_code', kind: 'text' },
] as const;

// The row's members are the list's, no more and no fewer.
type FieldName = (typeof MOVEMENT_FIELDS)[number]['name'];
true satisfies [keyof MovementRow] extends [FieldName] ? ([FieldName] extends [keyof MovementRow] ? true : never) : never;

export const FIELD_COUNT = MOVEMENT_FIELDS.length;
// Each field's slot: its list among `numbers`, or its place among a
// movement's `texts`.
const IS_TEXT = MOVEMENT_FIELDS.map(({ kind }) => kind === 'text');
const SLOTS = IS_TEXT.map((text, field) => IS_TEXT.slice(0, field).filter((other) => other === text).length);
const TEXTS = IS_TEXT.filter(Boolean).length;
const NUMBERS = FIELD_COUNT - TEXTS;
const slotOf = (name: FieldName) => SLOTS[MOVEMENT_FIELDS.findIndex((field) => field.name === name)] as number;
const QUANTITY = slotOf('quantity');
const TIME = slotOf('created_at');

export interface MovementColumns {
  length: number;
  // One list per number or time field, in MOVEMENT_FIELDS' order.
  numbers: Float64Array[];
  // TEXTS indexes into `dictionary` per movement, in MOVEMENT_FIELDS' order.
  texts: Int32Array;
  // A list where the columns were made, a TextDictionary where they were
  // handed over from another thread.
  dictionary: unknown[] | TextDictionary;
  // Movements kept as they came, by their place in the list.
  whole: [number, unknown][];
}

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
// A dictionary of texts (and nulls) as the UTF-8 bytes of its texts one
// after another, and where each ends in those bytes (for a null, -1 less
// the end of the texts before it). Handing a list of hundreds of thousands
// of texts to another thread copies them one by one, and even one text of
// many megabytes is copied again where it is taken in (tens of
// milliseconds of the main thread on a ledger of two million movements);
// bytes move without a copy. Null for a dictionary that holds any other
// value, or a text that UTF-8 cannot carry as it is (half of a surrogate
// pair).
export type DictionaryText = { bytes: Uint8Array; ends: Int32Array };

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

// A leading byte-order mark is a text's own character, not a marker.
const dictionaryDecoder = new TextDecoder('utf-8', { ignoreBOM: true });

// A dictionary taken in as DictionaryText, each text decoded when it is
// first read: a page reads only a few of them (the ledger's visible rows).
// A list of them all made at once held the main thread for a long task at
// each changed snapshot of a large ledger, and so did decoding all the
// bytes at once.
export class TextDictionary {
  // The texts made so far, by place: a list made at the first read (an
  // export reads every movement, and a list finds a text several times
  // faster than a map).
  private made: (string | undefined)[] | null = null;

  constructor(private readonly text: DictionaryText) {}

  get length(): number {
    return this.text.ends.length;
  }

  // The text (or null) at `place`; undefined where there is none.
  at(place: number): unknown {
    const { ends, bytes } = this.text;
    const end = ends[place];
    if (end === undefined) return undefined;
    if (end < 0) return null;
    const made = (this.made ??= new Array<string | undefined>(ends.length));
    const known = made[place];
    if (known !== undefined) return known;
    const before = place > 0 ? (ends[place - 1] as number) : 0;
    const text = dictionaryDecoder.decode(bytes.subarray(before < 0 ? -1 - before : before, end));
    made[place] = text;
    return text;
  }
}

export function columnBuffers(columns: MovementColumns): ArrayBuffer[] {
  return [...columns.numbers.map((list) => list.buffer), columns.texts.buffer].filter(
    (buffer): buffer is ArrayBuffer => buffer instanceof ArrayBuffer,
  );
}

// Every movement's time and quantity at once, for a page that reads them
// all (the Overview's pulse) without a lookup per movement: the ledger's
// own lists, not copies, so they are only to be read. The movements in
// `kept`, by place in ascending order, are kept as they came: their entries
// in the lists mean nothing, and time() and quantity() give their values.
export interface MovementAmounts {
  length: number;
  // What time() gives, for a movement not in `kept`.
  times: ArrayLike<number>;
  // What quantity() gives, for a movement not in `kept`.
  quantities: ArrayLike<number>;
  kept: readonly number[];
}

export class MovementLedger {
  private readonly whole: Map<number, unknown>;

  private constructor(private readonly columns: MovementColumns) {
    this.whole = new Map(columns.whole);
  }

  static fromColumns(columns: MovementColumns): MovementLedger {
    return new MovementLedger(columns);
  }

  static fromRows(rows: readonly unknown[]): MovementLedger {
    return new MovementLedger(movementColumns(rows));
  }

  get length(): number {
    return this.columns.length;
  }

  row(index: number): MovementRow {
    const kept = this.whole.get(index);
    if (kept !== undefined || this.whole.has(index)) return kept as MovementRow;
    const { numbers, texts, dictionary } = this.columns;
    const row: Record<string, unknown> = {};
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      const { name, kind } = MOVEMENT_FIELDS[field] as (typeof MOVEMENT_FIELDS)[number];
      const slot = SLOTS[field] as number;
      if (kind === 'text') {
        const place = texts[index * TEXTS + slot] ?? -1;
        row[name] = dictionary instanceof TextDictionary ? dictionary.at(place) : dictionary[place];
      } else {
        const value = numbers[slot]?.[index] ?? NaN;
        row[name] = kind === 'time' ? new Date(value).toISOString() : value;
      }
    }
    return row as unknown as MovementRow;
  }

  slice(start: number, end: number): MovementRow[] {
    const rows: MovementRow[] = [];
    for (let at = Math.max(0, start); at < Math.min(end, this.length); at += 1) rows.push(this.row(at));
    return rows;
  }

  rows(): MovementRow[] {
    return this.slice(0, this.length);
  }

  // Every distinct text of a text field, each decoded once, the first of
  // each found first: a page that measures a column's texts reads them
  // without making a row of every movement.
  distinctTexts(name: FieldName): unknown[] {
    const { texts, dictionary, length } = this.columns;
    const slot = SLOTS[MOVEMENT_FIELDS.findIndex((field) => field.name === name)] as number;
    const places = new Set<number>();
    for (let index = 0; index < length; index += 1) if (!this.whole.has(index)) places.add(texts[index * TEXTS + slot] ?? -1);
    const found = [...places].map((place) => (dictionary instanceof TextDictionary ? dictionary.at(place) : dictionary[place]));
    for (const row of this.whole.values()) if (row !== null && typeof row === 'object') found.push((row as Record<string, unknown>)[name]);
    return this.whole.size === 0 ? found : [...new Set(found)];
  }

  quantity(index: number): number {
    return this.whole.has(index) ? this.row(index).quantity : (this.columns.numbers[QUANTITY]?.[index] ?? NaN);
  }

  // What `Date.parse` gives for the movement's `created_at`.
  time(index: number): number {
    return this.whole.has(index) ? Date.parse(this.row(index).created_at) : (this.columns.numbers[TIME]?.[index] ?? NaN);
  }

  amounts(): MovementAmounts {
    const { length, numbers } = this.columns;
    return { length, times: numbers[TIME] as Float64Array, quantities: numbers[QUANTITY] as Float64Array, kept: [...this.whole.keys()].sort((a, b) => a - b) };
  }
}
