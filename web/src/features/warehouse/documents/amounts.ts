// The money a purchase order prints, worked so that the paper adds up: a
// unit price shows the decimals it has (two at least, six at most), each
// line total is that printed price times the quantity rounded to the cent,
// halves away from zero, and the estimated total is the sum of the printed
// line totals.
//
// A price is the decimal that was typed: JavaScript's shortest text of the
// number ("1.005", "1e-7"), never the binary fraction behind it, so 1.005 × 1
// is 1.01. The work is in whole numbers (BigInt), exact at any price and for
// quantities far beyond the billion the ledger allows.
//
// A price with more than six decimals prints rounded to six, halves away
// from zero (1.2345665 prints 1.234567, 1e-7 prints 0.00), and its line
// total is worked from that printed price, so the paper still adds up.
//
// A price that is not a finite number prints as JavaScript writes it
// ("NaN", "Infinity"), and so does its line total: price × quantity.
// Pure functions.

const MOST_PRICE_DIGITS = 6;
const FEWEST_PRICE_DIGITS = 2;

// Whole cents; NaN or ±Infinity when the price was not a finite number.
export type Cents = bigint | number;

// A decimal number: `units` ÷ 10^`digits`.
interface Decimal {
  units: bigint;
  digits: number;
}

const TEN = 10n;

// The shortest decimal text of a finite number, read back exactly.
function decimalOf(value: number): Decimal {
  const match = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(value));
  if (match === null) throw new Error(`Not a finite number: ${String(value)}`);
  const [, sign = '', whole = '', fraction = '', exponent = '0'] = match;
  const digits = fraction.length - Number(exponent);
  const magnitude = BigInt(whole + fraction);
  const units = digits < 0 ? magnitude * TEN ** BigInt(-digits) : magnitude;
  return { units: sign === '-' ? -units : units, digits: Math.max(digits, 0) };
}

// `units` ÷ 10^`drop`, halves away from zero.
function roundAway(units: bigint, drop: number): bigint {
  if (drop <= 0) return units * TEN ** BigInt(-drop);
  const divisor = TEN ** BigInt(drop);
  const magnitude = units < 0n ? -units : units;
  const rounded = (magnitude + divisor / 2n) / divisor;
  return units < 0n ? -rounded : rounded;
}

// The price in millionths, as printed.
function printedPrice(price: number): bigint {
  const { units, digits } = decimalOf(price);
  return roundAway(units, digits - MOST_PRICE_DIGITS);
}

// `units` ÷ 10^`digits` written out, with at least `fewest` decimals.
function decimalText(units: bigint, digits: number, fewest: number): string {
  const magnitude = (units < 0n ? -units : units).toString().padStart(digits + 1, '0');
  const whole = magnitude.slice(0, magnitude.length - digits);
  let fraction = magnitude.slice(magnitude.length - digits);
  while (fraction.length > fewest && fraction.endsWith('0')) fraction = fraction.slice(0, -1);
  return `${units < 0n ? '-' : ''}${whole}.${fraction}`;
}

export function unitPriceText(price: number): string {
  if (!Number.isFinite(price)) return String(price);
  return decimalText(printedPrice(price), MOST_PRICE_DIGITS, FEWEST_PRICE_DIGITS);
}

export function lineTotalCents(price: number, quantity: number): Cents {
  if (!Number.isFinite(price) || !Number.isFinite(quantity)) return price * quantity;
  const count = decimalOf(quantity);
  return roundAway(printedPrice(price) * count.units, MOST_PRICE_DIGITS + count.digits - 2);
}

export function sumCents(amounts: readonly Cents[]): Cents {
  let exact = 0n;
  for (const amount of amounts) {
    if (typeof amount === 'number') return amounts.reduce<number>((sum, each) => sum + Number(each), 0);
    exact += amount;
  }
  return exact;
}

// Whole cents; a finite number of cents is rounded to the cent first.
export function centsText(cents: Cents): string {
  if (typeof cents === 'number') {
    if (!Number.isFinite(cents)) return String(cents);
    const { units, digits } = decimalOf(cents);
    return centsText(roundAway(units, digits));
  }
  return decimalText(cents, 2, 2);
}
