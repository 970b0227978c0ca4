import { describe, expect, it } from 'vitest';
import { RowHeights, windowRange } from './useWindowedRows';

// Where each row begins, and the end of the list last.
const offsetsOf = (heights: number[]) => heights.reduce((starts, height) => [...starts, (starts.at(-1) ?? 0) + height], [0]);

describe('windowRange', () => {
  const even = offsetsOf(Array<number>(1000).fill(50));
  // Rows of three heights, as order groups of one, three and six lines.
  const mixed = offsetsOf(Array.from({ length: 300 }, (_, at) => [40, 100, 180][at % 3] ?? 0));

  it.each([
    ['the list at the window top', even, { top: 0, height: 500 }, undefined, { start: 0, end: 23 }],
    ['the list far below the window', even, { top: 5000, height: 500 }, undefined, { start: 0, end: 13 }],
    ['scrolled into the middle', even, { top: -10_000, height: 500 }, undefined, { start: 188, end: 223 }],
    ['scrolled past the end', even, { top: -60_000, height: 500 }, undefined, { start: 987, end: 1000 }],
    ['rows of varying height, in the middle', mixed, { top: -3200, height: 500 }, undefined, { start: 18, end: 48 }],
    ['an empty list', [0], { top: 0, height: 500 }, undefined, { start: 0, end: 0 }],
    ['no rows around: the list at the window top', even, { top: 0, height: 500 }, 0, { start: 0, end: 11 }],
    ['no rows around: scrolled into the middle', even, { top: -10_000, height: 500 }, 0, { start: 200, end: 211 }],
  ])('%s', (_, offsets, view, overscan, expected) => {
    expect(windowRange(offsets, view, overscan)).toEqual(expected);
  });

  it.each([undefined, 0])('always covers every row that meets the window (rows around: %s)', (overscan) => {
    for (const top of [0, -37, -3199, -3201, -15_000, -31_900]) {
      const { start, end } = windowRange(mixed, { top, height: 700 }, overscan);
      for (let row = 0; row < mixed.length - 1; row += 1) {
        const meets = (mixed[row + 1] ?? 0) > -top && (mixed[row] ?? 0) < 700 - top;
        if (meets) expect(row >= start && row < end, `row ${row} at top ${top}`).toBe(true);
      }
    }
  });
});

// The offsets as every measured row's own height, else its kind's first,
// else the styled one, worked out from every row's key.
class AllKept {
  own = new Map<string | number, number>();
  kinds = new Map<string | number, number>();
  measure(key: string | number, kind: string | number, height: number) {
    this.own.set(key, height);
    if (!this.kinds.has(kind)) this.kinds.set(kind, height);
  }
  offsets(count: number, styled: number, keyOf: (index: number) => string | number, kindOf: (index: number) => string | number) {
    return offsetsOf(Array.from({ length: count }, (_, index) => this.own.get(keyOf(index)) ?? this.kinds.get(kindOf(index)) ?? styled));
  }
}

describe('RowHeights', () => {
  type Step = { measure: [key: string, kind: number, height: number] } | { list: [key: string, kind: number][] };
  const list = (keys: string, kind = 0): [string, number][] => [...keys].map((key) => [key, kind]);
  it.each<[string, boolean, Step[]]>([
    ['rows as high as their kind, then one taller, then as high again', true, [
      { list: list('abcdef') },
      { measure: ['a', 0, 46] }, { measure: ['b', 0, 46] },
      { list: list('abcdef') },
      { measure: ['c', 0, 70] },
      { list: list('xcabfe') },
      { measure: ['c', 0, 46] },
      { list: list('cab') },
    ]],
    ['nothing measured yet: the styled height', true, [{ list: list('abc') }]],
    ['rows of their own height that stay, move, leave and come back', true, [
      { list: list('abcdefgh') },
      { measure: ['a', 0, 46] }, { measure: ['c', 0, 45.5] }, { measure: ['f', 0, 70] },
      { list: list('abcdefgh') },
      { list: list('xabcdefgh') },
      { list: list('xabcdefgh') },
      { list: list('abdeg') },
      { list: list('abcdefgh') },
      { list: list('hgfedcba') },
    ]],
    ['a group whose kind changes keeps its measured height', false, [
      { list: [['a', 3], ['b', 3], ['c', 1]] },
      { measure: ['a', 3, 110] }, { measure: ['c', 1, 60] },
      { list: [['a', 4], ['b', 3], ['c', 1], ['d', 4]] },
      { measure: ['d', 4, 130] },
      { list: [['a', 4], ['b', 3], ['d', 4], ['e', 4]] },
      { list: [['e', 4], ['d', 4], ['b', 3], ['a', 4]] },
    ]],
  ])('%s', (_, oneKind, steps) => {
    const heights = new RowHeights(50, oneKind);
    const kept = new AllKept();
    let rows: [string, number][] = [];
    for (const step of steps) {
      if ('measure' in step) {
        const [key, kind, height] = step.measure;
        const taken = kept.own.get(key) ?? kept.kinds.get(kind) ?? 50;
        const at = rows.findIndex(([item]) => item === key);
        expect(heights.measure(key, kind, height, at), `measuring ${key}`).toBe(taken !== height);
        kept.measure(key, kind, height);
        continue;
      }
      rows = step.list;
      const shown = rows;
      const keyOf = (index: number) => shown[index]?.[0] ?? '';
      const kindOf = (index: number) => shown[index]?.[1] ?? 0;
      expect([...heights.offsets(rows.length, keyOf, kindOf)], shown.map(([key]) => key).join('')).toEqual(kept.offsets(rows.length, 50, keyOf, kindOf));
    }
  });

  it('works out only the keys of rows with a height of their own while they stand where they were', () => {
    const heights = new RowHeights(46, true);
    heights.measure('a', 0, 46, 0);
    heights.measure('b', 0, 45.5, 1);
    const asked: number[] = [];
    const keyOf = (index: number) => {
      asked.push(index);
      return 'abc'[index] ?? '';
    };
    expect([...heights.offsets(3, keyOf, () => 0)]).toEqual([0, 46, 91.5, 137.5]);
    expect(asked).toEqual([1]);
    // Moved: every key once, and from then on only the moved row's.
    const moved = (index: number) => {
      asked.push(index);
      return 'xabc'[index] ?? '';
    };
    asked.length = 0;
    expect([...heights.offsets(4, moved, () => 0)]).toEqual([0, 46, 92, 137.5, 183.5]);
    expect(asked).toEqual([1, 0, 1, 2, 3]);
    asked.length = 0;
    heights.offsets(4, moved, () => 0);
    expect(asked).toEqual([2]);
  });
});
