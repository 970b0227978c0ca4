// Decimals as people type them and as the page holds them. A price is kept
// as a JavaScript number, and the snapshot, the CSV report and the printed
// documents all write it as its shortest text (String()), so a typed price
// is kept only when that text is the same decimal: "0.0452" and "1e-7" are,
// "0.12345678901234567890" is not (it would come back as
// 0.12345678901234568). Entry refuses such a text rather than keep another
// price than the one typed. Pure functions.

// significand × 10^exponent; the significand's digits have no zero at
// either end, and zero is the empty significand with exponent 0.
export interface Decimal {
  negative: boolean;
  significand: string;
  exponent: number;
}

const DECIMAL_NOTATION = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/;
const PREFIXED_WHOLE = /^0(?:[xX][0-9a-fA-F]+|[oO][0-7]+|[bB][01]+)$/;

// The decimal a text in decimal notation writes ("2.50", ".5", "1e3",
// "4.49e-7"), or null for any other text.
export function decimalOfText(text: string): Decimal | null {
  const match = DECIMAL_NOTATION.exec(text);
  if (match === null) return null;
  const [, sign = '', whole = '', fraction = '', exponent = '0'] = match;
  if (whole === '' && fraction === '') return null;
  const digits = whole + fraction;
  const first = digits.search(/[1-9]/);
  if (first < 0) return { negative: false, significand: '', exponent: 0 };
  const significand = digits.slice(first).replace(/0+$/, '');
  const trailingZeros = digits.length - first - significand.length;
  return { negative: sign === '-', significand, exponent: Number(exponent) - fraction.length + trailingZeros };
}

function sameDecimal(a: Decimal, b: Decimal): boolean {
  return a.negative === b.negative && a.significand === b.significand && a.exponent === b.exponent;
}

// The number of a text, read as the page's script reads text (decimal
// notation, or a whole number after 0x, 0o or 0b), when that number is
// finite and holds exactly what the text writes; null otherwise.
export function exactNumber(text: string): number | null {
  const typed = text.trim();
  const value = Number(typed);
  if (typed === '' || !Number.isFinite(value)) return null;
  if (PREFIXED_WHOLE.test(typed)) return BigInt(typed) === BigInt(value) ? value : null;
  const decimal = decimalOfText(typed);
  const held = decimalOfText(String(value));
  return decimal !== null && held !== null && sameDecimal(decimal, held) ? value : null;
}

// What is wrong with the text of a price field named `label`, or null when
// it is a price the page keeps exactly as typed. An empty field is left to
// the field's own required check.
export function priceProblem(label: string, text: string): string | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return `${label} must be a number.`;
  if (value < 0) return `${label} cannot be below 0.`;
  if (exactNumber(text) === null) return `${label} cannot be kept exactly as typed (it would be saved as ${String(value)}); use fewer digits.`;
  return null;
}
