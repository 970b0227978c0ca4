import { describe, expect, it } from 'vitest';
import { BATCH_SHARE, drawParts, PARTS_PER_SLICE } from './drawParts';

type Text = { text: string };

// A document whose one container keeps the text moved into it, and records
// what each task did: the slices parsed into the holder, the parts moved
// into the container, its layouts, and the pauses where the drawing gave
// the page its turn.
function sheet(style: string | null = null) {
  const events: string[] = [];
  const moved: number[] = [];
  const styles: (string | null)[] = [];
  const held: Text[] = [];
  const written: Text[] = [];
  const attributes = new Map<string, string>(style === null ? [] : [['style', style]]);
  const count = (nodes: Text[]) => nodes.reduce((sum, node) => sum + node.text.split('<i>').length - 1, 0);
  const holder = {
    childNodes: held,
    insertAdjacentHTML(position: string, text: string) {
      expect(position).toBe('beforeend');
      held.push({ text });
      events.push(`parse ${count([{ text }])}`);
    },
  };
  const container = {
    cloneNode: (deep: boolean) => (deep ? null : holder),
    getAttribute: (name: string) => attributes.get(name) ?? null,
    setAttribute: (name: string, value: unknown) => attributes.set(name, String(value)),
    removeAttribute: (name: string) => attributes.delete(name),
    append(...nodes: Text[]) {
      // Appending moves a node out of the holder, as the DOM does.
      for (const node of nodes) held.splice(held.indexOf(node), 1);
      written.push(...nodes);
      moved.push(count(nodes));
      styles.push(attributes.get('style') ?? null);
      events.push('move');
    },
    getBoundingClientRect() {
      events.push('layout');
    },
  };
  const document = {
    documentElement: { clientHeight: 700 },
    querySelector: (selector: string) => (selector === '.grid' ? container : null),
  } as unknown as Document;
  const pause = () => {
    events.push('pause');
    return Promise.resolve();
  };
  return { document, events, moved, styles, pause, text: () => written.map((node) => node.text).join(''), style: () => attributes.get('style') ?? null, held };
}

const parts = (count: number, into = '.grid') => ({ into, count, part: (index: number) => `<i>${index}</i>` });
const all = (count: number) => Array.from({ length: count }, (_, index) => `<i>${index}</i>`).join('');

describe('drawing a document in slices', () => {
  it.each([0, 1, PARTS_PER_SLICE, PARTS_PER_SLICE + 1, 3 * PARTS_PER_SLICE + 7, 2000])('writes all %i parts in order, one slice or one move a task', async (count) => {
    const { document, events, text, held, pause } = sheet();
    expect(await drawParts(document, parts(count), () => false, pause)).toBe(true);
    expect(text()).toBe(all(count));
    expect(held).toEqual([]);
    // Tasks are what lies between two pauses: each parses at most one
    // slice, or moves the held parts in and lays the container out once.
    const tasks = events.join(' ').split('pause').map((task) => task.trim()).filter((task) => task !== '');
    for (const task of tasks) expect(task).toMatch(/^(parse \d+|move layout)$/);
    const sliced = tasks.filter((task) => task.startsWith('parse')).map((task) => Number(task.slice(6)));
    expect(sliced.every((size) => size > 0 && size <= PARTS_PER_SLICE)).toBe(true);
  });

  it('moves a slice at a time while the sheet is small, then batches that grow with it', async () => {
    const { document, moved, pause } = sheet();
    const count = 10_000;
    expect(await drawParts(document, parts(count), () => false, pause)).toBe(true);
    let placed = 0;
    for (const batch of moved) {
      // A batch waits for no more than it needs: one slice over its share.
      if (placed + batch < count) expect(batch).toBeLessThan(Math.max(PARTS_PER_SLICE, placed / BATCH_SHARE) + PARTS_PER_SLICE);
      if (placed + batch < count) expect(batch).toBeGreaterThanOrEqual(Math.max(PARTS_PER_SLICE, placed / BATCH_SHARE));
      placed += batch;
    }
    // Laid out far fewer times than there are slices: every layout places
    // all the parts already there again.
    expect(moved.length).toBeLessThan(count / PARTS_PER_SLICE / 2);
  });

  it.each([
    ['no style', null],
    ['a style of its own', 'color: red'],
  ])('cuts the container at the frame while drawing, and gives back %s at the end', async (_, style) => {
    const drawn = sheet(style);
    expect(await drawParts(drawn.document, parts(3 * PARTS_PER_SLICE), () => false, drawn.pause)).toBe(true);
    for (const during of drawn.styles) expect(during).toBe(`${style === null ? '' : `${style};`}max-height:700px;overflow:hidden`);
    expect(drawn.style()).toBe(style);
    const closed = sheet(style);
    expect(await drawParts(closed.document, parts(3 * PARTS_PER_SLICE), () => closed.events.includes('move'), closed.pause)).toBe(false);
    expect(closed.style()).toBe(style);
  });

  it('stops at the first task after the preview closed', async () => {
    const { document, text, pause } = sheet();
    let closed = false;
    const closing = async () => {
      closed = true;
      await pause();
    };
    expect(await drawParts(document, parts(3 * PARTS_PER_SLICE), () => closed, closing)).toBe(false);
    expect(text()).toBe('');
  });

  it('refuses a document without the container', async () => {
    const { document, pause } = sheet();
    await expect(drawParts(document, parts(1, '.missing'), () => false, pause)).rejects.toThrow('the document has no .missing');
  });
});
