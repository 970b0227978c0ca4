import { describe, expect, it } from 'vitest';
import { drawParts, PARTS_PER_SLICE } from './drawParts';

// A document whose one container records each slice written into it, and a
// pause that records where the drawing gave the page its turn.
function sheet() {
  const slices: string[] = [];
  const events: string[] = [];
  const container = {
    getBoundingClientRect() {},
    insertAdjacentHTML(position: string, text: string) {
      expect(position).toBe('beforeend');
      slices.push(text);
      events.push('slice');
    },
  };
  const document = { querySelector: (selector: string) => (selector === '.grid' ? container : null) } as unknown as Document;
  const pause = () => {
    events.push('pause');
    return Promise.resolve();
  };
  return { document, slices, events, pause };
}

const parts = (count: number, into = '.grid') => ({ into, count, part: (index: number) => `<i>${index}</i>` });

describe('drawing a document in slices', () => {
  it.each([0, 1, PARTS_PER_SLICE, PARTS_PER_SLICE + 1, 3 * PARTS_PER_SLICE + 7])('writes all %i parts in order, a pause between slices', async (count) => {
    const { document, slices, events, pause } = sheet();
    expect(await drawParts(document, parts(count), () => false, pause)).toBe(true);
    expect(slices.join('')).toBe(Array.from({ length: count }, (_, index) => `<i>${index}</i>`).join(''));
    expect(slices.every((slice) => slice.split('<i>').length - 1 <= PARTS_PER_SLICE)).toBe(true);
    const sliceCount = Math.ceil(count / PARTS_PER_SLICE);
    expect(events).toEqual(Array.from({ length: sliceCount }, (_, index) => (index === 0 ? ['slice'] : ['pause', 'slice'])).flat());
  });

  it('stops at the first slice after the preview closed', async () => {
    const { document, slices, pause } = sheet();
    let closed = false;
    const closing = async () => {
      closed = true;
      await pause();
    };
    expect(await drawParts(document, parts(3 * PARTS_PER_SLICE), () => closed, closing)).toBe(false);
    expect(slices).toHaveLength(1);
  });

  it('refuses a document without the container', async () => {
    const { document, pause } = sheet();
    await expect(drawParts(document, parts(1, '.missing'), () => false, pause)).rejects.toThrow('the document has no .missing');
  });
});
