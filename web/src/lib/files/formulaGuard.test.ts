import { describe, expect, it } from 'vitest';
import { dropFormulaGuard, guardFormula } from './formulaGuard';

describe('guardFormula', () => {
  it.each([
    ['-2', '-2'],
    ['-2.5', '-2.5'],
    ['+7', '+7'],
    ['-0.125', '-0.125'],
    ['-2+3', "'-2+3"],
    ['-SKU', "'-SKU"],
    ['=1+1', "'=1+1"],
    ['-', "'-"],
    ['-2.', "'-2."],
    ['-.5', "'-.5"],
    ['-1e-7', "'-1e-7"],
    ['- 2', "'- 2"],
    ['-2\n', "'-2\n"],
    ['+7)', "'+7)"],
    ['@2', "'@2"],
    ['\t2', "'\t2"],
    ['12', '12'],
    ["'=x", "'=x"],
  ])('%j is written %j', (text, written) => {
    expect(guardFormula(text)).toBe(written);
  });
});

describe('dropFormulaGuard', () => {
  it.each([
    ["'=Tea", '=Tea'],
    ["'+PLUS-2", '+PLUS-2'],
    ["'@AT-4", '@AT-4'],
    ["'-SUG", '-SUG'],
    ["'-5", '-5'],
    ["'\tTab", '\tTab'],
    // The reader has turned the CR of a guarded CR into LF.
    ["'\nCR", '\nCR'],
    ["''=x", "''=x"],
    ["'abc", "'abc"],
    ["'5", "'5"],
    ["' =x", "' =x"],
    ["'", "'"],
    ['', ''],
    ["x'=", "x'="],
  ])('%j is read %j', (text, read) => {
    expect(dropFormulaGuard(text)).toBe(read);
  });

  it('gives back every text the guard wrote, except one that began with the apostrophe itself', () => {
    const texts = ['-2', '-SKU', '=SUM(A1)', '+PLUS-2', '@AT-4', '\tTab', 'plain', '', "it's", "'quoted'", "'=x"];
    const back = texts.map((text) => dropFormulaGuard(guardFormula(text)));
    expect(back).toEqual([...texts.slice(0, -1), '=x']);
  });
});
