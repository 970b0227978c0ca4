// The snapshot's movements as the page reads them (the main thread). A large
// workspace has hundreds of thousands of movements, and the page keeps them
// for as long as it shows the snapshot: as one object per movement they
// weigh about twice the answer's text. They come in the columns the
// snapshot worker made (movementColumns.ts), and a row object is built only
// when a page reads a movement (the ledger's visible rows, an export).

import { FIELD_COUNT, MOVEMENT_FIELDS, QUANTITY, SLOTS, slotOf, TEXTS, TIME, type DictionaryText, type FieldName, type MovementColumns, type MovementRow } from './movementFields';
import { movementColumns } from './movementColumns';

// The columns' dictionary, each text cut from the one text when it is
// read: a page reads only a few of them (the ledger's visible rows), and a
// list of them all made at once held the main thread for a long task at
// each changed snapshot of a large ledger.
class TextDictionary {
  constructor(private readonly text: DictionaryText) {}

  // The text (or null) at `place`; undefined where there is none.
  at(place: number): string | null | undefined {
    const { ends, text } = this.text;
    const end = ends[place];
    if (end === undefined) return undefined;
    if (end < 0) return null;
    const before = place > 0 ? (ends[place - 1] as number) : 0;
    return text.slice(before < 0 ? -1 - before : before, end);
  }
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
  private readonly dictionary: TextDictionary;

  private constructor(private readonly columns: MovementColumns) {
    this.whole = new Map(columns.whole);
    this.dictionary = new TextDictionary(columns.dictionary);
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
    const { numbers, texts } = this.columns;
    const row: Record<string, unknown> = {};
    for (let field = 0; field < FIELD_COUNT; field += 1) {
      const { name, kind } = MOVEMENT_FIELDS[field] as (typeof MOVEMENT_FIELDS)[number];
      const slot = SLOTS[field] as number;
      if (kind === 'text') {
        const place = texts[index * TEXTS + slot] ?? -1;
        row[name] = this.dictionary.at(place);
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
    const { texts, length } = this.columns;
    const slot = slotOf(name);
    const places = new Set<number>();
    for (let index = 0; index < length; index += 1) if (!this.whole.has(index)) places.add(texts[index * TEXTS + slot] ?? -1);
    const found: unknown[] = [...places].map((place) => this.dictionary.at(place));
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
