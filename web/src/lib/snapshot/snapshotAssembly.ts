// The end of a reading, on the main thread: the pieces of an answer put
// together again, each parsed as it is taken in.
import { isRecord, member, setMember } from './jsonText';
import { MovementLedger } from './movementLedger';
import { UTF8, type SnapshotPiece } from './snapshotAnswer';

// A piece that drops every piece before it: the pieces after it give the
// answer (a reading that sent members early and then had to read the
// answer whole).
export const START_OVER: SnapshotPiece = { path: [], value: undefined };

// What an assembly parsed of the pieces that came as bytes: by each
// piece's place (its path, and how many such pieces of that path came
// before it), the digest of its bytes (once known; the answer digest's
// rule, snapshotAnswer.ts) and what they were parsed into. Most of a large
// workspace (its products, orders, counts) is the same from one changed
// answer to the next, cut at the same rows: a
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

  // `sum`: the digest of the piece's bytes, when it came with them.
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
