import { describe, expect, it, vi } from 'vitest';
import { keptForList } from './keptForList';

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
