import { describe, expect, it, vi } from 'vitest';
import { keptForList, sameItems, shownList } from './keptForList';

describe('keptForList', () => {
  const rows = [{ id: 1 }, { id: 2 }];
  const lookup = (id: number) => `#${id}`;

  it.each([
    ['the same list and arguments', rows, lookup, false],
    ['a list with the same rows in a new array', [...rows], lookup, true],
    ['another lookup', rows, (id: number) => `-${id}`, true],
  ])('works out again only for a new list or argument: %s', (_, list, names, again) => {
    const work = vi.fn((items: { id: number }[], name: (id: number) => string) => items.map((item) => name(item.id)));
    const texts = keptForList(work);
    const first = texts(rows, lookup);
    const second = texts(list, names);
    expect(work).toHaveBeenCalledTimes(again ? 2 : 1);
    expect(second === first).toBe(!again);
    expect(second).toEqual(list.map((item) => names(item.id)));
  });

  it('keeps the latest result of each list apart from the other lists', () => {
    const work = vi.fn((items: { id: number }[]) => items.length);
    const count = keptForList(work);
    const other = [{ id: 3 }];
    expect([count(rows), count(other), count(rows), count(other)]).toEqual([2, 1, 2, 1]);
    expect(work).toHaveBeenCalledTimes(2);
  });
});

describe('shownList', () => {
  const first = { id: 1 };
  const second = { id: 2 };
  const shown = [first, second];

  it.each([
    ['the same rows in a new array', [first, second], true],
    ['a row changed', [first, { id: 2 }], false],
    ['a row more', [first, second, { id: 3 }], false],
    ['the rows in another order', [second, first], false],
  ])('gives back the list it kept for %s only while the rows are the same', (_, next, kept) => {
    const workspace = {};
    expect(shownList(workspace, 'balances', shown)).toBe(shown);
    expect(shownList(workspace, 'balances', next)).toBe(kept ? shown : next);
  });

  it('keeps each list of each workspace apart', () => {
    const one = {};
    const other = {};
    shownList(one, 'balances', shown);
    expect(shownList(one, 'orders', [first, second])).not.toBe(shown);
    expect(shownList(other, 'balances', [first, second])).not.toBe(shown);
    expect(shownList(one, 'balances', [first, second])).toBe(shown);
  });
});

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
