import { describe, expect, it } from 'vitest';
import { windowRange } from './useWindowedRows';

// Where each row begins, and the end of the list last.
const offsetsOf = (heights: number[]) => heights.reduce((starts, height) => [...starts, (starts.at(-1) ?? 0) + height], [0]);

describe('windowRange', () => {
  const even = offsetsOf(Array<number>(1000).fill(50));
  // Rows of three heights, as order groups of one, three and six lines.
  const mixed = offsetsOf(Array.from({ length: 300 }, (_, at) => [40, 100, 180][at % 3] ?? 0));

  it.each([
    ['the list at the window top', even, { top: 0, height: 500 }, { start: 0, end: 23 }],
    ['the list far below the window', even, { top: 5000, height: 500 }, { start: 0, end: 13 }],
    ['scrolled into the middle', even, { top: -10_000, height: 500 }, { start: 188, end: 223 }],
    ['scrolled past the end', even, { top: -60_000, height: 500 }, { start: 987, end: 1000 }],
    ['rows of varying height, in the middle', mixed, { top: -3200, height: 500 }, { start: 18, end: 48 }],
    ['an empty list', [0], { top: 0, height: 500 }, { start: 0, end: 0 }],
  ])('%s', (_, offsets, view, expected) => {
    expect(windowRange(offsets, view)).toEqual(expected);
  });

  it('always covers every row that meets the window', () => {
    for (const top of [0, -37, -3199, -3201, -15_000, -31_900]) {
      const { start, end } = windowRange(mixed, { top, height: 700 });
      for (let row = 0; row < mixed.length - 1; row += 1) {
        const meets = (mixed[row + 1] ?? 0) > -top && (mixed[row] ?? 0) < 700 - top;
        if (meets) expect(row >= start && row < end, `row ${row} at top ${top}`).toBe(true);
      }
    }
  });
});
