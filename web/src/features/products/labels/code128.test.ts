import { CODE128B } from 'jsbarcode/bin/barcodes/CODE128/index.js';
import { describe, expect, it } from 'vitest';
import { BARCODE_FAILURE, CODE128_PATTERNS, code128Symbols, code128Svg } from './code128';

// The drawing read back module by module: "1" for a bar, "0" for a space,
// quiet zones excluded.
function modulesOf(svg: string): string {
  const width = Number(/viewBox="0 0 (\d+) 48"/.exec(svg)![1]);
  const modules = Array<string>(width).fill('0');
  for (const [, x, w] of svg.matchAll(/<rect x="(\d+)" y="0" width="(\d+)" height="48"\/>/g)) {
    for (let column = Number(x); column < Number(x) + Number(w); column += 1) modules[column] = '1';
  }
  return modules.join('').slice(10, width - 10);
}

function oracle(text: string): string {
  return new CODE128B(text, {}).encode().data;
}

// A small seeded generator keeps failures reproducible.
function randomPrintable(seed: number, length: number): string {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state;
  };
  return Array.from({ length }, () => String.fromCharCode(32 + (next() % 95))).join('');
}

describe('code128Svg', () => {
  it('has 107 patterns of 11 modules, the stop of 13', () => {
    expect(CODE128_PATTERNS).toHaveLength(107);
    CODE128_PATTERNS.forEach((pattern, value) => {
      const sum = Array.from(pattern, Number).reduce((a, b) => a + b, 0);
      expect([value, sum]).toEqual([value, value === 106 ? 13 : 11]);
    });
  });

  it('draws every printable character as the second implementation does', () => {
    const every = Array.from({ length: 95 }, (_, index) => String.fromCharCode(32 + index)).join('');
    expect(modulesOf(code128Svg(every))).toBe(oracle(every));
  });

  it('matches the second implementation on random printable strings', () => {
    for (let seed = 1; seed <= 400; seed += 1) {
      const text = randomPrintable(seed, 1 + (seed % 40));
      expect([text, modulesOf(code128Svg(text))]).toEqual([text, oracle(text)]);
    }
  });

  it.each([
    ['ABC', [104, 33, 34, 35, 1, 106], 88, '23.232mm'],
    ['ABCD', undefined, 99, '26.136000000000003mm'],
    [' ', [104, 0, 1, 106], 66, '17.424mm'],
    ['~', [104, 94, (104 + 94) % 103, 106], 66, '17.424mm'],
  ])('%j: symbols, width in modules and millimetres', (text, symbols, width, millimetres) => {
    if (symbols) expect(code128Symbols(text)).toEqual(symbols);
    const svg = code128Svg(text);
    expect(svg).toContain(`viewBox="0 0 ${width} 48"`);
    expect(svg).toContain(`style="width:${millimetres};max-width:100%;height:13mm"`);
    expect(svg).toContain('preserveAspectRatio="none"');
    expect(svg).toContain('aria-hidden="true"');
    expect(svg).not.toMatch(/fill|stroke/);
  });

  it.each(['', 'é', 'tab\there', 'line\n', '\x7f', '😀'])('refuses %j', (text) => {
    expect(() => code128Svg(text)).toThrow(new Error(BARCODE_FAILURE));
  });
});
