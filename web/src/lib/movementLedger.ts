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
// that is not a number, a row that is not an object) is kept as it came,
// so a page always reads what the answer said.
import type { MovementRow } from './snapshot';

// The texts of a movement, in the order they sit in `texts`.
const TEXT_MEMBERS = ['name', 'sku', 'reason', 'location', 'adjustment_code'] as const;
const TEXTS = TEXT_MEMBERS.length;

export interface MovementColumns {
  length: number;
  ids: Float64Array;
  quantities: Float64Array;
  // Milliseconds since 1970 (UTC) of `created_at`.
  times: Float64Array;
  // TEXTS indexes into `dictionary` per movement.
  texts: Int32Array;
  dictionary: unknown[];
  // Movements kept as they came, by their place in the list.
  whole: [number, unknown][];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Own members only, whatever their names.
function member(row: Record<string, unknown>, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(row, key) ? row[key] : undefined;
}

// The time of a service timestamp, or NaN for a text that does not read
// back to itself (so that its own text is kept).
function exactTime(text: unknown): number {
  if (typeof text !== 'string') return NaN;
  const time = Date.parse(text);
  if (!Number.isFinite(time) || new Date(time).toISOString() !== text) return NaN;
  return time;
}

export function movementColumns(rows: readonly unknown[]): MovementColumns {
  const length = rows.length;
  const ids = new Float64Array(length);
  const quantities = new Float64Array(length);
  const times = new Float64Array(length);
  const texts = new Int32Array(length * TEXTS);
  const dictionary: unknown[] = [];
  const places = new Map<unknown, number>();
  const whole: [number, unknown][] = [];
  // Movements of one moment come together (a batch, an import).
  let lastText: unknown = undefined;
  let lastTime = NaN;
  for (let at = 0; at < length; at += 1) {
    const row = rows[at];
    const id = isRecord(row) ? member(row, 'id') : undefined;
    const quantity = isRecord(row) ? member(row, 'quantity') : undefined;
    const created = isRecord(row) ? member(row, 'created_at') : undefined;
    if (created !== lastText) {
      lastText = created;
      lastTime = exactTime(created);
    }
    if (!isRecord(row) || typeof id !== 'number' || typeof quantity !== 'number' || Number.isNaN(lastTime)) {
      whole.push([at, row]);
      continue;
    }
    ids[at] = id;
    quantities[at] = quantity;
    times[at] = lastTime;
    for (let field = 0; field < TEXTS; field += 1) {
      const value = member(row, TEXT_MEMBERS[field] as string);
      let place = places.get(value);
      if (place === undefined) {
        place = dictionary.length;
        dictionary.push(value);
        places.set(value, place);
      }
      texts[at * TEXTS + field] = place;
    }
  }
  return { length, ids, quantities, times, texts, dictionary, whole };
}

// What to transfer (rather than copy) when the columns are posted.
export function columnBuffers(columns: MovementColumns): ArrayBuffer[] {
  return [columns.ids.buffer, columns.quantities.buffer, columns.times.buffer, columns.texts.buffer].filter(
    (buffer): buffer is ArrayBuffer => buffer instanceof ArrayBuffer,
  );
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
    const { ids, quantities, times, texts, dictionary } = this.columns;
    const text = (field: number) => dictionary[texts[index * TEXTS + field] ?? -1] as string;
    return {
      id: ids[index] ?? NaN,
      name: text(0),
      sku: text(1),
      quantity: quantities[index] ?? NaN,
      reason: text(2),
      created_at: new Date(times[index] ?? NaN).toISOString(),
      location: text(3),
      adjustment_code: text(4) as string | null,
    };
  }

  slice(start: number, end: number): MovementRow[] {
    const rows: MovementRow[] = [];
    for (let at = Math.max(0, start); at < Math.min(end, this.length); at += 1) rows.push(this.row(at));
    return rows;
  }

  rows(): MovementRow[] {
    return this.slice(0, this.length);
  }

  quantity(index: number): number {
    return this.whole.has(index) ? this.row(index).quantity : (this.columns.quantities[index] ?? NaN);
  }

  // What `Date.parse` gives for the movement's `created_at`.
  time(index: number): number {
    return this.whole.has(index) ? Date.parse(this.row(index).created_at) : (this.columns.times[index] ?? NaN);
  }
}
