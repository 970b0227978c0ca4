// What every reader of an answer's bytes shares: JSON's punctuation as
// UTF-8 codes (all ASCII, so a byte that equals one is that character and
// never part of another), records read and written by own members only,
// parts joined, and the one place where JSON's bytes are scanned: where a
// value or a string ends (ValueEnd), and the tokens of the service's plain
// form (the readers below). Pure functions and small objects; no state
// between calls but a ValueEnd's own.

export const QUOTE = 34;
export const BACKSLASH = 92;
export const COMMA = 44;
export const COLON = 58;
export const OPEN_LIST = 91;
export const CLOSE_LIST = 93;
export const OPEN_RECORD = 123;
export const CLOSE_RECORD = 125;

const MINUS = 45;
const ZERO = 48;
const NINE = 57;
const POINT = 46;
const LETTER_E = 101;
const CAPITAL_E = 69;

export const isSpace = (code: number) => code === 32 || code === 9 || code === 10 || code === 13;

// The place of the first byte in [from, to) that is not a space; `to` when
// all are.
export function spaceEnd(bytes: Uint8Array, from: number, to: number): number {
  let at = from;
  while (at < to && isSpace(bytes[at] as number)) at += 1;
  return at;
}

// The place just after the last byte in [from, to) that is not a space;
// `from` when all are.
export function spaceStart(bytes: Uint8Array, from: number, to: number): number {
  let at = to;
  while (at > from && isSpace(bytes[at - 1] as number)) at -= 1;
  return at;
}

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
// reset: the end of a list's item or of a record's member; or the closing
// quote of a string. It keeps how deep it stands and whether in a string
// between parts, so a part may end anywhere, even inside an escape.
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
    return this.scan(bytes, from, to, false);
  }

  // After a reset, with a string's opening quote at `from` (or, later,
  // where the last search stopped): the place of its closing quote in
  // bytes [from, to), or -1 when the string goes on past them.
  stringEnd(bytes: Uint8Array, from: number, to = bytes.length): number {
    return this.scan(bytes, from, to, true);
  }

  private scan(bytes: Uint8Array, from: number, to: number, toStringEnd: boolean): number {
    let { depth, inString, escaped } = this;
    let found = -1;
    for (let at = from; at < to; at += 1) {
      const code = bytes[at] as number;
      if (inString) {
        if (escaped) escaped = false;
        else if (code === BACKSLASH) escaped = true;
        else if (code === QUOTE) {
          inString = false;
          if (toStringEnd && depth === 0) {
            found = at;
            break;
          }
        }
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

// Readers of one token in the form the service writes, at `start` in bytes
// [start, limit) that may go on past `limit`. Each gives the place just
// after its token, or MORE when the token may go on past `limit`, or
// UNREAD when it is not in that form: text they do not read is left to
// JSON.parse, which reads every form and refuses what is not JSON. What
// follows a token is for the caller to judge.
export const MORE = -1;
export const UNREAD = -2;

// A string without escapes or control characters: the place just after
// its closing quote. Its text's bytes, read on the way, leave in `sums`
// their FNV-1a hash and, ORed together, their bits (below 128: all ASCII),
// so that a table finds the text by them without reading it again.
export function plainStringEnd(bytes: Uint8Array, start: number, limit: number, sums: Int32Array): number {
  if (bytes[start] !== QUOTE) return UNREAD;
  let hash = 0x811c9dc5 | 0;
  let bits = 0;
  for (let at = start + 1; at < limit; at += 1) {
    const code = bytes[at] as number;
    if (code === QUOTE) {
      sums[0] = hash;
      sums[1] = bits;
      return at + 1;
    }
    if (code === BACKSLASH || code < 32) return UNREAD;
    hash = Math.imul(hash ^ code, 16777619);
    bits |= code;
  }
  return MORE;
}

// A string whose text is `text`, given as its UTF-8 bytes without escapes
// (a member's name, a text read before): the place just after its closing
// quote; UNREAD for any other string or token.
export function sameStringEnd(bytes: Uint8Array, start: number, limit: number, text: Uint8Array): number {
  if (start >= limit) return MORE;
  if (bytes[start] !== QUOTE) return UNREAD;
  const first = start + 1;
  for (let place = 0; place < text.length; place += 1) {
    if (first + place >= limit) return MORE;
    if (bytes[first + place] !== text[place]) return UNREAD;
  }
  const end = first + text.length;
  if (end >= limit) return MORE;
  return bytes[end] === QUOTE ? end + 1 : UNREAD;
}

// A literal (null, true, false), given as its bytes.
export function literalEnd(bytes: Uint8Array, start: number, limit: number, literal: Uint8Array): number {
  for (let place = 0; place < literal.length; place += 1) {
    if (start + place >= limit) return MORE;
    if (bytes[start + place] !== literal[place]) return UNREAD;
  }
  return start + literal.length;
}

// Whole numbers of up to 15 digits are exact in a double; longer ones are
// left to JSON.parse, as are fractions and exponents.
const MAX_DIGITS = 15;

// A whole number in plain digits (a minus sign, no leading zero), read
// into `into[slot]`.
export function wholeNumberEnd(bytes: Uint8Array, start: number, limit: number, into: Float64Array, slot: number): number {
  let at = start;
  const negative = bytes[at] === MINUS;
  if (negative) at += 1;
  const first = at;
  let value = 0;
  while (at < limit) {
    const code = bytes[at] as number;
    if (code < ZERO || code > NINE) break;
    value = value * 10 + (code - ZERO);
    at += 1;
  }
  if (at >= limit) return MORE;
  const digits = at - first;
  if (digits === 0 || digits > MAX_DIGITS || (digits > 1 && bytes[first] === ZERO)) return UNREAD;
  const next = bytes[at];
  if (next === POINT || next === LETTER_E || next === CAPITAL_E) return UNREAD;
  into[slot] = negative ? -value : value;
  return at;
}
