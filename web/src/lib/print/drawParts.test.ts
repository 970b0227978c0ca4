import { describe, expect, it } from 'vitest';
import { BATCH_SHARE, drawParts, PARTS_PER_SLICE } from './drawParts';

type Text = { text: string };

// A document whose one container keeps the text moved into it, and records
// what each task did: the slices parsed into the holder, the parts moved
// into the container, its layouts, and the pauses where the drawing gave
// the page its turn.
function sheet() {
  const events: string[] = [];
  const moved: number[] = [];
  const held: Text[] = [];
  const written: Text[] = [];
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
    append(...nodes: Text[]) {
      // Appending moves a node out of the holder, as the DOM does.
      for (const node of nodes) held.splice(held.indexOf(node), 1);
      written.push(...nodes);
      moved.push(count(nodes));
      events.push('move');
    },
    getBoundingClientRect() {
      events.push('layout');
    },
  };
  const document = {
    querySelector: (selector: string) => (selector === '.grid' ? container : null),
  } as unknown as Document;
  const pause = () => {
    events.push('pause');
    return Promise.resolve();
  };
  return { document, events, moved, pause, text: () => written.map((node) => node.text).join(''), held };
}

const parts = (count: number, into = '.grid') => ({ into, count, part: (index: number) => `<i>${index}</i>` });
const all = (count: number) => Array.from({ length: count }, (_, index) => `<i>${index}</i>`).join('');

describe('drawing a document in slices', () => {
  it.each([0, 1, PARTS_PER_SLICE, PARTS_PER_SLICE + 1, 3 * PARTS_PER_SLICE + 7, 2000])('writes all %i parts in order, one slice a task', async (count) => {
    const { document, events, text, held, pause } = sheet();
    expect(await drawParts(document, parts(count), () => false, pause)).toBe(true);
    expect(text()).toBe(all(count));
    expect(held).toEqual([]);
    // Tasks are what lies between two pauses: each parses one slice, then
    // may move the held parts in and lay the container out once.
    const tasks = events.join(' ').split('pause').map((task) => task.trim()).filter((task) => task !== '');
    for (const task of tasks) expect(task).toMatch(/^parse \d+( move layout)?$/);
    const sliced = tasks.map((task) => Number(task.split(' ')[1]));
    expect(sliced.every((size) => size > 0 && size <= PARTS_PER_SLICE)).toBe(true);
    // The last task leaves nothing held.
    if (count > 0) expect(tasks.at(-1)).toMatch(/move layout$/);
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

  it('stops at the first task after the preview closed', async () => {
    const { document, text, pause } = sheet();
    let closed = false;
    const closing = async () => {
      closed = true;
      await pause();
    };
    expect(await drawParts(document, parts(3 * PARTS_PER_SLICE), () => closed, closing)).toBe(false);
    expect(text()).toBe(all(PARTS_PER_SLICE));
  });

  it('refuses a document without the container', async () => {
    const { document, pause } = sheet();
    await expect(drawParts(document, parts(1, '.missing'), () => false, pause)).rejects.toThrow('the document has no .missing');
  });
});
