import { describe, expect, it } from 'vitest';
import { FIND_BLOCK_ROWS, FIND_TEXT_LIMIT, findBlock, rowLine, tooLongToFind } from './FindableRows';

// Where rows of the given heights begin, and the list's end last.
function offsetsOf(heights: number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  heights.forEach((height, index) => (offsets[index + 1] = (offsets[index] ?? 0) + height));
  return offsets;
}

const textsOf = (index: number) => ['row', index];
const textOf = (index: number) => `row ${index}`;
const none = { start: 0, end: 0, also: -1 };
const B = FIND_BLOCK_ROWS;
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, at) => from + at);

describe('findBlock', () => {
  // Two whole blocks and six rows.
  const uniform = offsetsOf(range(0, 2 * B + 6).map(() => 46));

  it.each([
    ['no row drawn', 1, none, []],
    ['the window cuts the block', 1, { start: B + B / 2, end: 2 * B + 3, also: -1 }, range(B + B / 2, 2 * B)],
    ['the window ends in the block', 1, { start: B - 4, end: B + 2, also: -1 }, [B, B + 1]],
    ['the focused row drawn out of the window', 1, { start: 0, end: 10, also: B + 5 }, [B + 5]],
    ['the window covers the block', 0, { start: 0, end: B + 10, also: -1 }, range(0, B)],
  ])('leaves blank exactly the rows drawn: %s', (_, block, drawn, blank) => {
    const found = findBlock(uniform, block, drawn, textsOf);
    const first = block * B;
    expect(found.rows.map((row) => row.text)).toEqual(range(first, first + B).map((index) => (blank.includes(index) ? '' : `row ${index}`)));
  });

  it('is as high as its rows, and the last block holds only what is left', () => {
    expect(findBlock(uniform, 1, none, textsOf)).toMatchObject({ height: B * 46, lineHeight: 46 });
    const last = findBlock(uniform, 2, none, textsOf);
    expect(last).toMatchObject({ height: 6 * 46, lineHeight: 46 });
    expect(last.rows.map((row) => row.text)).toEqual(range(2 * B, 2 * B + 6).map(textOf));
  });

  it('keeps each row its own height where heights differ', () => {
    const found = findBlock(offsetsOf([110, 110, 148, 110]), 0, none, textsOf);
    expect(found).toMatchObject({ height: 478, lineHeight: null });
    expect(found.rows.map((row) => row.height)).toEqual([110, 110, 148, 110]);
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
