import { describe, expect, it } from 'vitest';
import { centsText, lineTotalCents, sumCents, unitPriceText } from './amounts';

describe('purchase order amounts', () => {
  it.each([
    [0, '0.00'],
    [2.5, '2.50'],
    [0.13, '0.13'],
    [0.125, '0.125'],
    [1.005, '1.005'],
    [1.2345, '1.2345'],
    [1.23456, '1.23456'],
    [0.00004, '0.00004'],
    [4800, '4800.00'],
  ])('unit price %d prints %s', (price, text) => {
    expect(unitPriceText(price)).toBe(text);
  });

  // Each line total is the printed price times the quantity, to the cent.
  it.each([
    [0.125, 1200, 15000],
    [0.125, 3, 38],
    [0.125, 5, 63],
    [1.005, 1, 101],
    [1.255, 2, 251],
    [0.1, 3, 30],
    [0.07, 3, 21],
    [1.23456, 1, 123],
    [19.99, 1_000_000, 1_999_000_000],
  ])('%d × %i is %i cents', (price, quantity, cents) => {
    expect(Number(lineTotalCents(price, quantity))).toBe(cents);
  });

  it.each([
    [0, '0.00'],
    [38, '0.38'],
    [15000, '150.00'],
    [1_999_000_001, '19990000.01'],
    [-38, '-0.38'],
    [-5, '-0.05'],
    [12_345_678_901_234_567_890n, '123456789012345678.90'],
    [-100n, '-1.00'],
  ])('%s cents print %s', (cents, text) => {
    expect(centsText(cents)).toBe(text);
  });

  // The paper as a person reads it: the unit cost and the line total of one
  // line. The price is the decimal that was typed, not the nearest binary
  // fraction, and halves go away from zero.
  it.each([
    ['fractions of a cent at large quantities', 0.00125, 1_000_000, '0.00125', '1250.00'],
    ['a millionth at the largest quantity', 0.000001, 1_000_000_000, '0.000001', '1000.00'],
    ['six decimals at the largest quantity', 0.999999, 1_000_000_000, '0.999999', '999999000.00'],
    ['six decimals, a total with cents', 12.345678, 999_999_999, '12.345678', '12345677987.65'],
    ['beyond 2^53 cents', 987654.321987, 999_999_999, '987654.321987', '987654320999345.68'],
    ['thirds that add to a whole', 0.333333, 3, '0.333333', '1.00'],
    ['a half cent rounds up', 0.005, 1, '0.005', '0.01'],
    ['a half cent below zero rounds down', -0.005, 1, '-0.005', '-0.01'],
    ['just under a half cent', 0.0049, 1, '0.0049', '0.00'],
    ['a half whose binary is below it', 1.005, 1, '1.005', '1.01'],
    ['a half cent from two units', 1.255, 2, '1.255', '2.51'],
    ['a negative half cent', -0.125, 3, '-0.125', '-0.38'],
    ['a negative amount under a half cent', -0.001, 1, '-0.001', '0.00'],
    ['zero', 0, 1_000_000_000, '0.00', '0.00'],
    ['negative zero', -0, 5, '0.00', '0.00'],
    ['an exponent in the number text', 1e21, 1, '1000000000000000000000.00', '1000000000000000000000.00'],
    ['an exponent with decimals', 1.5e21, 3, '1500000000000000000000.00', '4500000000000000000000.00'],
  ])('%s: %d × %i prints %s and %s', (_case, price, quantity, unitText, totalText) => {
    expect(unitPriceText(price)).toBe(unitText);
    expect(centsText(lineTotalCents(price, quantity))).toBe(totalText);
  });

  // However many decimals a price has, the unit cost prints every one and
  // the line total is that price times the quantity, exact to the cent.
  it.each([
    [0.1234567, 1_000_000, '0.1234567', '123456.70'],
    [0.0000005, 999_999_999, '0.0000005', '500.00'],
    [0.000000449, 1_000_000_000, '0.000000449', '449.00'],
    [1.2345665, 1, '1.2345665', '1.23'],
    [1.2345665, 1_000_000, '1.2345665', '1234566.50'],
    [-1.0000015, 1_000_000, '-1.0000015', '-1000001.50'],
    [0.0000015, 1_000_000_000, '0.0000015', '1500.00'],
    [1e-7, 1_000_000_000, '0.0000001', '100.00'],
    [-1e-7, 1, '-0.0000001', '0.00'],
    [1.23456789e-5, 1_000_000, '0.0000123456789', '12.35'],
    [0.12345678901234568, 1_000_000_000, '0.12345678901234568', '123456789.01'],
    [1e-20, 1_000_000_000, '0.00000000000000000001', '0.00'],
  ])('a price beyond six decimals: %d × %i prints %s and %s', (price, quantity, unitText, totalText) => {
    expect(unitPriceText(price)).toBe(unitText);
    expect(centsText(lineTotalCents(price, quantity))).toBe(totalText);
  });

  // The estimated total of printed line totals; one that is no number
  // makes the total none either, as a plain sum would.
  it.each([
    [[], '0.00'],
    [[125_000n, 100n, 1n, 101n], '1252.02'],
    [[9_007_199_254_740_993n, 1n], '90071992547409.94'],
    [[5n, Number.NaN], 'NaN'],
    [[5n, Number.POSITIVE_INFINITY], 'Infinity'],
    [[Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY], 'NaN'],
  ])('line totals of %s cents add up to %s', (amounts, text) => {
    expect(centsText(sumCents(amounts))).toBe(text);
  });

  // A price that is no number prints as JavaScript writes it.
  it.each([
    [Number.NaN, 3, 'NaN', 'NaN'],
    [Number.POSITIVE_INFINITY, 3, 'Infinity', 'Infinity'],
    [Number.NEGATIVE_INFINITY, 3, '-Infinity', '-Infinity'],
    [Number.POSITIVE_INFINITY, 0, 'Infinity', 'NaN'],
  ])('%d × %i prints %s and %s', (price, quantity, unitText, totalText) => {
    expect(unitPriceText(price)).toBe(unitText);
    expect(centsText(lineTotalCents(price, quantity))).toBe(totalText);
  });
});
