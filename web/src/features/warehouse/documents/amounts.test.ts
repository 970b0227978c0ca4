import { describe, expect, it } from 'vitest';
import { centsText, lineTotalCents, unitPriceText } from './amounts';

describe('purchase order amounts', () => {
  it.each([
    [0, '0.00'],
    [2.5, '2.50'],
    [0.13, '0.13'],
    [0.125, '0.125'],
    [1.005, '1.005'],
    [1.2345, '1.2345'],
    [1.23456, '1.2346'],
    [0.00004, '0.00'],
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
    expect(lineTotalCents(price, quantity)).toBe(cents);
  });

  it.each([
    [0, '0.00'],
    [38, '0.38'],
    [15000, '150.00'],
    [1_999_000_001, '19990000.01'],
  ])('%i cents print %s', (cents, text) => {
    expect(centsText(cents)).toBe(text);
  });
});
