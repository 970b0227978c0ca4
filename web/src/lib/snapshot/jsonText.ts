// What every reader of an answer's bytes shares: JSON's punctuation as
// UTF-8 codes (all ASCII, so a byte that equals one is that character and
// never part of another), records read and written by own members only,
// parts joined, and the one scanner that finds where a value ends. Pure
// functions and small objects; no state between calls.

export const QUOTE = 34;
export const BACKSLASH = 92;
export const COMMA = 44;
export const COLON = 58;
export const OPEN_LIST = 91;
export const CLOSE_LIST = 93;
export const OPEN_RECORD = 123;
export const CLOSE_RECORD = 125;

export const isSpace = (code: number) => code === 32 || code === 9 || code === 10 || code === 13;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Own members only, whatever their names ("__proto__" included).
export function member(target: Record<string, unknown>, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(target, key) ? target[key] : undefined;
}

export function setMember(target: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}

// The parts in one list of bytes (a single part is itself).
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

// Finds, in text that arrives in parts, the next comma or closing bracket
// that stands outside every string, list and record opened since the last
// reset: the end of a list's item or of a record's member. It keeps how
// deep it stands and whether in a string between parts, so a part may end
// anywhere, even inside an escape.
export class ValueEnd {
  private depth = 0;
  private inString = false;
  private escaped = false;

  reset(): void {
    this.depth = 0;
    this.inString = false;
    this.escaped = false;
  }

  // The place of that comma or bracket in bytes [from, to), or -1 when the
  // text goes on past them. It is not passed: the next search begins after
  // it, at the same depth.
  next(bytes: Uint8Array, from: number, to = bytes.length): number {
    let { depth, inString, escaped } = this;
    let found = -1;
    for (let at = from; at < to; at += 1) {
      const code = bytes[at] as number;
      if (inString) {
        if (escaped) escaped = false;
        else if (code === BACKSLASH) escaped = true;
        else if (code === QUOTE) inString = false;
      } else if (code === QUOTE) {
        inString = true;
      } else if (code === OPEN_LIST || code === OPEN_RECORD) {
        depth += 1;
      } else if (code === CLOSE_LIST || code === CLOSE_RECORD) {
        if (depth === 0) {
          found = at;
          break;
        }
        depth -= 1;
      } else if (code === COMMA && depth === 0) {
        found = at;
        break;
      }
    }
    this.depth = depth;
    this.inString = inString;
    this.escaped = escaped;
    return found;
  }
}
