import { describe, expect, it } from 'vitest';
import { FIND_BLOCK_ROWS, FIND_TEXT_LIMIT, blockShape, drawnChanges, rowLine, tooLongToFind } from './FindableRows';

// Where rows of the given heights begin, and the list's end last.
function offsetsOf(heights: number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  heights.forEach((height, index) => (offsets[index + 1] = (offsets[index] ?? 0) + height));
  return offsets;
}

const B = FIND_BLOCK_ROWS;
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, at) => from + at);
const sorted = (rows: number[]) => [...rows].sort((a, b) => a - b);

describe('blockShape', () => {
  it('is as high as its rows; the last block holds only what is left', () => {
    // Two whole blocks and six rows.
    const uniform = offsetsOf(range(0, 2 * B + 6).map(() => 46));
    expect(blockShape(uniform, 1)).toEqual({ height: B * 46, lineHeight: 46, rows: range(0, B).map(() => 46) });
    expect(blockShape(uniform, 2)).toEqual({ height: 6 * 46, lineHeight: 46, rows: range(0, 6).map(() => 46) });
  });

  it('keeps each row its own height where heights differ', () => {
    expect(blockShape(offsetsOf([110, 110, 148, 110]), 0)).toEqual({ height: 478, lineHeight: null, rows: [110, 110, 148, 110] });
  });
});

describe('drawnChanges', () => {
  const window = (start: number, end: number, also = -1) => ({ start, end, also });
  it.each([
    ['the first draw hides the drawn rows', null, window(0, 4), [0, 1, 2, 3]],
    ['the same rows again change nothing', window(5, 9), window(5, 9), []],
    ['a window moved down shows the rows left and hides those come', window(5, 9), window(7, 11), [5, 6, 9, 10]],
    ['a window far away changes both whole', window(0, 2), window(50, 52), [0, 1, 50, 51]],
    ['the focused row kept out of the window stays hidden', window(0, 4, 30), window(20, 24, 30), [0, 1, 2, 3, 20, 21, 22, 23]],
    ['the focused row let go shows again', window(0, 4, 30), window(0, 4), [30]],
    ['a focused row the window reaches stays hidden', window(0, 4, 30), window(28, 32), [0, 1, 2, 3, 28, 29, 31]],
  ])('%s', (_, last, now, changed) => {
    expect(sorted(drawnChanges(last, now))).toEqual(changed);
  });
});

describe('rowLine', () => {
  it.each([
    [['Widget', 'SKU-1', 12], 'Widget SKU-1 12'],
    [['Widget', '', 'Store 2'], 'Widget Store 2'],
    [['Shelf\nA\r\nnorth', 'B\tC'], 'Shelf A north B C'],
    [[], ''],
  ])('puts a row on one line, a space between its cells: %j', (texts, line) => {
    expect(rowLine(texts)).toBe(line);
  });
});

describe('tooLongToFind', () => {
  it('judges a list by its first rows against the limit', () => {
    const row = () => ['x'.repeat(99)];
    expect(tooLongToFind(FIND_TEXT_LIMIT / 100, row)).toBe(false);
    expect(tooLongToFind(FIND_TEXT_LIMIT / 100 + 1, row)).toBe(true);
    expect(tooLongToFind(0, row)).toBe(false);
  });
});
