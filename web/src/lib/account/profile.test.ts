import { describe, expect, it } from 'vitest';
import { composeAddress, initials, lacksBusinessDetails, splitAddress, utf8Length, type User } from './profile';

const complete: User = {
  id: 1, name: 'Ann Lee', email: 'ann@example.com', role: 'owner', picture: null, google_connected: false,
  business: 'Shop', phone: '+94 77', country: 'LK', business_type: 'retail', address: 'Main Street',
};

describe('initials', () => {
  it.each([
    ['  ann   maria  lee ', 'AM'],
    ['', 'A'],
    ['   ', 'A'],
    ['\u{1D49C}lice bob', '\u{1D49C}B'],
    ['émile', 'É'],
  ])('%j gives %j', (name, expected) => expect(initials(name)).toBe(expected));
});

describe('business details', () => {
  it.each([
    [{}, false],
    [{ address: '   ' }, true],
    [{ phone: null }, true],
    [{ business: '' }, true],
    [{ address: undefined as unknown as null }, true],
  ])('%j lacks details: %s', (change, expected) => expect(lacksBusinessDetails({ ...complete, ...change })).toBe(expected));
});

describe('address', () => {
  it.each([
    [' No. 45, Main St ', '  ', 'No. 45, Main St'],
    ['Line one', 'Colombo 03', 'Line one, Colombo 03'],
    ['', 'Only two', 'Only two'],
    ['  ', '   ', ''],
  ])('%j + %j is %j', (line1, line2, expected) => expect(composeAddress(line1, line2)).toBe(expected));

  it.each([
    ['No. 45 ,  Main Street, Colombo', ['No. 45', 'Main Street, Colombo']],
    ['Single line', ['Single line', '']],
    [null, ['', '']],
  ])('%j splits into %j, and composes back with one space after the first comma', (address, expected) => {
    const [line1, line2] = splitAddress(address);
    expect([line1, line2]).toEqual(expected);
    expect(composeAddress(line1, line2)).toBe(line2 ? `${line1}, ${line2}` : line1);
  });
});

it('counts UTF-8 bytes, not UTF-16 units', () => {
  expect(utf8Length('é'.repeat(200))).toBe(400);
  expect(utf8Length('\u{1F600}')).toBe(4);
  expect(utf8Length('a'.repeat(256))).toBe(256);
});
