// The money a purchase order prints, worked so that the paper adds up: a
// unit price shows every decimal it has (two at least), each line total is
// that price times the quantity rounded to the cent, halves away from zero,
// and the estimated total is the sum of the printed line totals.
//
// A price is the decimal that was typed: JavaScript's shortest text of the
// number ("1.005", "1e-7"), never the binary fraction behind it, so 1.005 × 1
// is 1.01 and 1e-7 prints 0.0000001. The work is in whole numbers (BigInt),
// exact at any price and for quantities far beyond the billion the ledger
// allows.
//
// A price that is not a finite number prints as JavaScript writes it
// ("NaN", "Infinity"), and so does its line total: price × quantity.
// Pure functions.
import { decimalOfText } from '@/lib/workspace';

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
  const decimal = Number.isFinite(value) ? decimalOfText(String(value)) : null;
  if (decimal === null) throw new Error(`Not a finite number: ${String(value)}`);
  const { negative, significand, exponent } = decimal;
  const magnitude = BigInt(significand || '0') * TEN ** BigInt(Math.max(exponent, 0));
  return { units: negative ? -magnitude : magnitude, digits: Math.max(-exponent, 0) };
}

// `units` ÷ 10^`drop`, halves away from zero.
function roundAway(units: bigint, drop: number): bigint {
  if (drop <= 0) return units * TEN ** BigInt(-drop);
  const divisor = TEN ** BigInt(drop);
  const magnitude = units < 0n ? -units : units;
  const rounded = (magnitude + divisor / 2n) / divisor;
  return units < 0n ? -rounded : rounded;
}

// `units` ÷ 10^`digits` written out, with at least `fewest` decimals.
function decimalText(units: bigint, digits: number, fewest: number): string {
  const magnitude = (units < 0n ? -units : units).toString().padStart(digits + 1, '0');
  const whole = magnitude.slice(0, magnitude.length - digits);
  let fraction = magnitude.slice(magnitude.length - digits).padEnd(fewest, '0');
  while (fraction.length > fewest && fraction.endsWith('0')) fraction = fraction.slice(0, -1);
  return `${units < 0n ? '-' : ''}${whole}.${fraction}`;
}

export function unitPriceText(price: number): string {
  if (!Number.isFinite(price)) return String(price);
  const { units, digits } = decimalOf(price);
  return decimalText(units, digits, FEWEST_PRICE_DIGITS);
}

export function lineTotalCents(price: number, quantity: number): Cents {
  if (!Number.isFinite(price) || !Number.isFinite(quantity)) return price * quantity;
  const unit = decimalOf(price);
  const count = decimalOf(quantity);
  return roundAway(unit.units * count.units, unit.digits + count.digits - 2);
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
