import { describe, expect, it } from 'vitest';
import { widestTexts } from './SizerRow';

// What the sizer must keep: the distinct texts, longest first, the earlier
// of two of one length first, at most 24 of them.
function reference(texts: readonly string[]): string[] {
  return [...new Set(texts)].sort((a, b) => b.length - a.length).slice(0, 24);
}

describe('a column keeps its longest texts', () => {
  it.each<[string, string[]]>([
    ['none', []],
    ['a few with repeats', ['bb', 'a', 'bb', 'ccc', 'a']],
    ['many of one length: the first ones', Array.from({ length: 60 }, (_, at) => `t${String(at).padStart(2, '0')}`)],
    ['a long one late, after the list is full', [...Array.from({ length: 40 }, (_, at) => `x${at}`), 'the longest text of all']],
    ['a kept text seen again after longer ones', ['aaaa', ...Array.from({ length: 30 }, (_, at) => `bbbbbb${at}`), 'aaaa']],
  ])('%s', (_name, texts) => {
    expect(widestTexts(texts)).toEqual(reference(texts));
  });

  it('agrees with a sort of them all on random columns', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    for (let round = 0; round < 200; round += 1) {
      const texts = Array.from({ length: Math.floor(random() * 300) }, () => 'w'.repeat(Math.floor(random() * 12)) + String(Math.floor(random() * 40)));
      expect(widestTexts(texts)).toEqual(reference(texts));
    }
  });
});
