import { describe, expect, it } from 'vitest';
import { sameItems } from './useSameList';

describe('sameItems', () => {
  const [a, b, c] = [{ id: 1 }, { id: 2 }, { id: 3 }];
  it.each([
    ['the same objects in new arrays', [a, b, c], [a, b, c], true],
    ['two empty lists', [], [], true],
    ['an equal copy of one row', [a, b, c], [a, { id: 2 }, c], false],
    ['the same rows in another order', [a, b, c], [a, c, b], false],
    ['one row more', [a, b], [a, b, c], false],
    ['one row less', [a, b, c], [a, b], false],
  ])('%s', (_, before, after, same) => {
    expect(sameItems(before, after)).toBe(same);
  });
});
