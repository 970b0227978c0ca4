import { describe, expect, it } from 'vitest';
import { decimalOfText, exactNumber, priceProblem } from './decimal';

const TOO_MANY_DIGITS = (saved: string) => `Cost price cannot be kept exactly as typed (it would be saved as ${saved}); use fewer digits.`;

describe('a price as typed', () => {
  // The price a field keeps is the one typed, and what it sends reads back
  // as the same text the documents print.
  it.each([
    ['0', 0],
    ['2.5', 2.5],
    ['12.50', 12.5],
    ['19.99', 19.99],
    ['0.0452', 0.0452],
    ['0.00125', 0.00125],
    ['0.0013', 0.0013],
    ['0.1234567', 0.1234567],
    ['0.000000449', 4.49e-7],
    ['1e-7', 1e-7],
    ['1E3', 1000],
    ['.5', 0.5],
    ['007.50', 7.5],
    ['-0', -0],
    ['0.12345678901234568', 0.12345678901234568],
    ['123456789012345', 123456789012345],
  ])('%s is kept as %d', (text, value) => {
    expect(priceProblem('Cost price', text)).toBeNull();
    expect(exactNumber(text)).toBe(value);
  });

  it.each([
    ['0.12345678901234567890', TOO_MANY_DIGITS('0.12345678901234568')],
    ['12345678901234567890', TOO_MANY_DIGITS('12345678901234567000')],
    ['0.1000000000000000055511151231257827', TOO_MANY_DIGITS('0.1')],
    ['1e-400', TOO_MANY_DIGITS('0')],
    ['-1', 'Cost price cannot be below 0.'],
    ['-0.01', 'Cost price cannot be below 0.'],
    ['1e400', 'Cost price must be a number.'],
    ['1,5', 'Cost price must be a number.'],
  ])('%s is refused: %s', (text, message) => {
    expect(priceProblem('Cost price', text)).toBe(message);
  });

  it('leaves an empty field to its required check', () => {
    expect(priceProblem('Cost price', '')).toBeNull();
  });

  it('names the field it refuses', () => {
    expect(priceProblem('Selling price', '-2')).toBe('Selling price cannot be below 0.');
  });
});

describe('exactNumber', () => {
  // A CSV cell reads as the script reads text; a whole number after a
  // prefix is kept only while it is exact.
  it.each([
    ['0x10', 16],
    ['0o17', 15],
    ['0b101', 5],
    ['0x1fffffffffffff', 2 ** 53 - 1],
    ['0x20000000000001', null],
    [' 2.5 ', 2.5],
    ['', null],
    ['abc', null],
    ['Infinity', null],
    ['1e-99999999999', null],
    ['0e99999999999', 0],
  ])('%j reads %s', (text, value) => {
    expect(exactNumber(text)).toBe(value);
  });
});

describe('decimalOfText', () => {
  it.each([
    ['2.50', { negative: false, significand: '25', exponent: -1 }],
    ['4.49e-7', { negative: false, significand: '449', exponent: -9 }],
    ['1e+21', { negative: false, significand: '1', exponent: 21 }],
    ['-1200', { negative: true, significand: '12', exponent: 2 }],
    ['-0.000', { negative: false, significand: '', exponent: 0 }],
    ['.', null],
    ['1.2.3', null],
    ['0x10', null],
  ])('%s is %j', (text, decimal) => {
    expect(decimalOfText(text)).toEqual(decimal);
  });
});
