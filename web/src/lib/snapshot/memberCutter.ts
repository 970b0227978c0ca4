// The middle of a reading, in the snapshot worker: a section of the
// answer cut into pieces of its rows' bytes as they arrive.
import { CLOSE_LIST, CLOSE_RECORD, COLON, COMMA, OPEN_LIST, OPEN_RECORD, QUOTE, spaceEnd, spaceStart, ValueEnd } from './jsonText';
import { UTF8, type SnapshotPiece } from './snapshotAnswer';

// Where a member's reading stands: its name and colon, then the list or
// record that is its value, down to the rows of each list.
const enum Stage {
  Name,
  Colon,
  Opening,
  ListStart,
  Row,
  RowEnd,
  RecordStart,
  Key,
  KeyColon,
  RecordValue,
  RecordNext,
  After,
}

// Cuts one member of the snapshot (`"name":value`, as it stands between
// the commas of the snapshot's record) from its UTF-8 bytes into the
// pieces memberPieces gives for its parsed value, but with each list's
// rows and each other value left as their bytes, while they still arrive:
// a member of megabytes then costs the reader one pass over its bytes,
// with no text made of them, and the main thread parses each piece of a
// few thousand rows when it takes it in. Only the shape is read here; the
// rows' own text is left to JSON.parse. Each piece goes to `emit` as soon
// as its last row is in, so that the page parses the first rows of a
// section of megabytes while its last ones are still on their way. Text it cannot place throws
// (a piece may have gone out by then: the caller then reads the answer
// whole). `cuttable` is false once the value is known to be neither a list
// nor a record, or its name is refused: the member is then not cut.
export class MemberCutter {
  name: string | null = null;
  cuttable: boolean | null = null;
  // The bytes not yet cut off (the first `length` of `bytes`), and where
  // the reading stands in them.
  private bytes = new Uint8Array(0);
  private length = 0;
  private at = 0;
  private stage = Stage.Name;
  // The search for the end of the string or value being read.
  private readonly ending = new ValueEnd();
  // A string being read: where it began.
  private stringStart = -1;
  // A value being read (a row, or a record's value that is not a list):
  // where it began, and the stage it goes on to.
  private valueStart = -1;
  private afterValue = Stage.RowEnd;
  private valueEnd = -1;
  // The list being cut: its path, where its piece began, its rows in it.
  private path: string[] = [];
  private pieceStart = 0;
  private count = 0;
  private inRecord = false;
  private key = '';
  private readonly keys = new Set<string>();
  // Whether the reading stops at the value's end (addToEnd).
  private stopAtEnd = false;

  // `accepts`: whether a member of this name may be cut.
  constructor(
    private readonly rows: number,
    private readonly emit: (piece: SnapshotPiece) => void,
    private readonly accepts: (name: string) => boolean = () => true,
  ) {}

  add(chunk: Uint8Array): void {
    if (this.cuttable === false || chunk.length === 0) return;
    this.append(chunk);
    this.read();
    this.trim();
  }

  // Whether the member's value has ended (only spaces may follow).
  get ended(): boolean {
    return this.stage === Stage.After;
  }

  // Takes bytes that go on past the member's value, the value being cut
  // (`cuttable`), as `add` would take them up to the value's end: the
  // place in `chunk` just after that end, or -1 when the value goes on
  // past the chunk. What follows the end is not the member's and is not
  // taken: the reader of the holder reads it, and need not read the
  // member's own bytes again.
  addToEnd(chunk: Uint8Array): number {
    const offset = this.length;
    this.append(chunk);
    this.stopAtEnd = true;
    try {
      this.read();
    } finally {
      this.stopAtEnd = false;
    }
    let end = -1;
    if (this.stage === Stage.After) {
      end = this.at - offset;
      this.length = this.at;
    }
    this.trim();
    return end;
  }

  private append(chunk: Uint8Array): void {
    const length = this.length + chunk.length;
    if (length > this.bytes.length) {
      const grown = new Uint8Array(Math.max(length, this.bytes.length * 2));
      grown.set(this.bytes.subarray(0, this.length));
      this.bytes = grown;
    }
    this.bytes.set(chunk, this.length);
    this.length = length;
  }

  // At the member's end: its name, or null when it is not cut.
  end(): string | null {
    if (this.cuttable === false) return null;
    if (this.stage !== Stage.After || this.name === null) throw new SyntaxError('the member ends early');
    return this.name;
  }

  private read(): void {
    const { bytes } = this;
    for (;;) {
      const stage = this.stage;
      if (stage === Stage.After && this.stopAtEnd) return;
      if (stage === Stage.Row || stage === Stage.RecordValue) {
        if (this.valueStart < 0) {
          if (!this.skipSpace()) return;
          if (stage === Stage.RecordValue && bytes[this.at] === OPEN_LIST) {
            this.openList([this.name as string, this.key], this.at + 1);
            continue;
          }
          this.valueStart = this.at;
          this.ending.reset();
          this.afterValue = stage === Stage.Row ? Stage.RowEnd : Stage.RecordNext;
        }
        if (!this.scanValue()) return;
        const start = this.valueStart;
        this.valueStart = -1;
        if (this.afterValue === Stage.RecordNext)
          this.emit({ path: [this.name as string, this.key], valueBytes: bytes.slice(start, this.valueEnd) });
        else this.count += 1;
        this.stage = this.afterValue;
        continue;
      }
      if (stage === Stage.Name || stage === Stage.Key) {
        if (this.stringStart < 0) {
          if (!this.skipSpace()) return;
          if (bytes[this.at] !== QUOTE) throw new SyntaxError('not a string');
          this.stringStart = this.at;
          this.ending.reset();
        }
        if (!this.scanString()) return;
        const name: unknown = JSON.parse(UTF8.decode(bytes.subarray(this.stringStart, this.at)));
        this.stringStart = -1;
        if (typeof name !== 'string') throw new SyntaxError('not a name');
        if (stage === Stage.Name) {
          this.name = name;
          if (!this.accepts(name)) {
            this.cuttable = false;
            return;
          }
          this.stage = Stage.Colon;
        } else {
          if (this.keys.has(name)) throw new SyntaxError('a name given twice');
          this.keys.add(name);
          this.key = name;
          this.stage = Stage.KeyColon;
        }
        continue;
      }
      if (!this.skipSpace()) return;
      const code = bytes[this.at] as number;
      switch (stage) {
        case Stage.Colon:
        case Stage.KeyColon:
          if (code !== COLON) throw new SyntaxError('no colon');
          this.at += 1;
          this.stage = stage === Stage.Colon ? Stage.Opening : Stage.RecordValue;
          break;
        case Stage.Opening:
          if (code === OPEN_LIST) {
            this.cuttable = true;
            this.openList([this.name as string], this.at + 1);
          } else if (code === OPEN_RECORD) {
            this.cuttable = true;
            this.inRecord = true;
            this.at += 1;
            this.stage = Stage.RecordStart;
          } else {
            this.cuttable = false;
            return;
          }
          break;
        case Stage.ListStart:
          if (code === CLOSE_LIST) {
            this.emit({ path: this.path, items: [] });
            this.at += 1;
            this.stage = this.inRecord ? Stage.RecordNext : Stage.After;
          } else {
            this.stage = Stage.Row;
          }
          break;
        case Stage.RowEnd:
          if (code === CLOSE_LIST) {
            this.emit(this.listPiece(this.pieceStart, this.at));
            this.at += 1;
            this.stage = this.inRecord ? Stage.RecordNext : Stage.After;
            break;
          }
          if (code !== COMMA) throw new SyntaxError('no comma');
          if (this.count === this.rows) {
            this.emit(this.listPiece(this.pieceStart, this.at));
            this.pieceStart = this.at + 1;
            this.count = 0;
          }
          this.at += 1;
          this.stage = Stage.Row;
          break;
        case Stage.RecordStart:
          if (code === CLOSE_RECORD) {
            this.emit({ path: [this.name as string], value: {} });
            this.at += 1;
            this.stage = Stage.After;
          } else {
            this.stage = Stage.Key;
          }
          break;
        case Stage.RecordNext:
          if (code === CLOSE_RECORD) {
            this.at += 1;
            this.stage = Stage.After;
          } else if (code === COMMA) {
            this.at += 1;
            this.stage = Stage.Key;
          } else {
            throw new SyntaxError('no comma');
          }
          break;
        case Stage.After:
          throw new SyntaxError('text after the member');
      }
    }
  }

  // The rows in bytes [start, end) as the UTF-8 text of a list, in bytes
  // of its own: the page parses it as it is, with no text joined to it.
  private listPiece(start: number, end: number): SnapshotPiece {
    const list = new Uint8Array(end - start + 2);
    list[0] = OPEN_LIST;
    list.set(this.bytes.subarray(start, end), 1);
    list[list.length - 1] = CLOSE_LIST;
    return { path: this.path, listBytes: list };
  }

  private openList(path: string[], after: number): void {
    this.path = path;
    this.pieceStart = after;
    this.count = 0;
    this.at = after;
    this.stage = Stage.ListStart;
  }

  // Moves past spaces: false when the text ends first.
  private skipSpace(): boolean {
    this.at = spaceEnd(this.bytes, this.at, this.length);
    return this.at < this.length;
  }

  // Reads on to the end of the string begun at `stringStart`: false when
  // the text ends first.
  private scanString(): boolean {
    const close = this.ending.stringEnd(this.bytes, this.at, this.length);
    if (close < 0) {
      this.at = this.length;
      return false;
    }
    this.at = close + 1;
    return true;
  }

  // Reads on to the end of the value begun at `valueStart` (the comma or
  // closing bracket after it), and puts where its text ends, before any
  // spaces, in `valueEnd`: false when the text ends first.
  private scanValue(): boolean {
    const { bytes } = this;
    const stop = this.ending.next(bytes, this.at, this.length);
    if (stop < 0) {
      this.at = this.length;
      return false;
    }
    const end = spaceStart(bytes, this.valueStart, stop);
    if (end === this.valueStart) throw new SyntaxError('not a value');
    this.at = stop;
    this.valueEnd = end;
    return true;
  }

  // Drops the text that no piece needs any more.
  private trim(): void {
    let keep = this.at;
    if (this.stringStart >= 0) keep = Math.min(keep, this.stringStart);
    if (this.valueStart >= 0) keep = Math.min(keep, this.valueStart);
    if (this.stage === Stage.Row || this.stage === Stage.RowEnd || this.stage === Stage.ListStart) keep = Math.min(keep, this.pieceStart);
    if (keep === 0) return;
    this.bytes.copyWithin(0, keep, this.length);
    this.length -= keep;
    this.at -= keep;
    if (this.stringStart >= 0) this.stringStart -= keep;
    if (this.valueStart >= 0) this.valueStart -= keep;
    this.pieceStart -= keep;
  }
}
