// The rows a windowed table does not draw, kept for the browser's own find
// (Ctrl+F). Their texts stand in a layer over the table's body, in blocks
// of rows, one line per row as high as the row, so that each row's text
// stands where the table would draw the row. The blocks are styled
// `content-visibility: auto`: the engine lays out and paints only those
// near the view, and its find still searches them all, shows the one it
// lands in and scrolls there, which brings the row into the table's window.
// The layer comes after the table, so find meets the drawn rows first,
// then the others in the list's order. The line of a row the table draws is
// hidden (`visibility`, which find passes over), so that find meets each
// row once. A line is never rewritten nor removed while its list stays:
// the engine's next search (Enter) goes on from the match it stands on,
// and started again from the page's top once that match's text was gone.
// The text is transparent and the layer takes no pointer.
//
// What it costs: nothing is laid out until the first search, which lays out
// the text it searches and keeps that layout, about 0.22 µs and 22 bytes a
// character in Chromium (a cell of its own per column cost three times as
// much; the cells of a row stand on one line, a space between them). So a
// list whose text passes FIND_TEXT_LIMIT gets no layer, and the find sees
// its drawn rows only: the 200,000 movements of a large ledger, 17 million
// characters, held the first search for ten seconds and took 1.4 GB.
//
// The blocks are made a few at a time while the page is idle, once the
// table is drawn, and made again for a new list; new row heights only move
// them. The desktop program's web view offers no find, and goes without.
import { useEffect, useRef } from 'react';
import type { DrawnRows, WindowedRows } from '@/hooks/useWindowedRows';
import { isDesktopShell } from '@/lib/desktop';

export const FIND_BLOCK_ROWS = 128;
export const FIND_TEXT_LIMIT = 3_000_000;

// The texts of a row's cells, as the table draws them.
export type RowTexts = (index: number) => readonly (string | number)[];

export function isDrawn(drawn: DrawnRows, index: number): boolean {
  return (index >= drawn.start && index < drawn.end) || index === drawn.also;
}

// The rows whose lines show or hide as the table draws `now` after `last`
// (null: nothing drawn before).
export function drawnChanges(last: DrawnRows | null, now: DrawnRows): number[] {
  const rows = new Set<number>();
  for (const drawn of last === null ? [now] : [last, now]) {
    for (let index = drawn.start; index < drawn.end; index += 1) rows.add(index);
    if (drawn.also >= 0) rows.add(drawn.also);
  }
  return [...rows].filter((index) => (last !== null && isDrawn(last, index)) !== isDrawn(now, index));
}

// A row's line: its cells' texts, a space between them.
export function rowLine(texts: readonly (string | number)[]): string {
  let line = '';
  for (const text of texts) {
    if (text === '') continue;
    line = line === '' ? String(text) : `${line} ${text}`;
  }
  return /[\t\n\r]/.test(line) ? line.replace(/[\t\n\r]+/g, ' ') : line;
}

// Whether a list of `count` rows would pass the limit, judged by its first
// rows.
export function tooLongToFind(count: number, textsOf: RowTexts): boolean {
  const sample = Math.min(count, FIND_BLOCK_ROWS);
  let length = 0;
  for (let index = 0; index < sample; index += 1) length += rowLine(textsOf(index)).length + 1;
  return sample > 0 && (length / sample) * count > FIND_TEXT_LIMIT;
}

export type BlockShape = {
  // How high the block stands: the blocks follow one another from the top
  // of the body, as their rows do.
  height: number;
  // Its rows' one height, or null where they differ.
  lineHeight: number | null;
  // Each row's height.
  rows: number[];
};

// The shape of the `block`-th block of the list whose rows begin at
// `offsets` (the end of the list last).
export function blockShape(offsets: ArrayLike<number>, block: number): BlockShape {
  const first = block * FIND_BLOCK_ROWS;
  const last = Math.min(offsets.length - 1, first + FIND_BLOCK_ROWS);
  const rows: number[] = [];
  let lineHeight: number | null = null;
  for (let index = first; index < last; index += 1) {
    const height = (offsets[index + 1] ?? 0) - (offsets[index] ?? 0);
    if (index === first) lineHeight = height;
    else if (height !== lineHeight) lineHeight = null;
    rows.push(height);
  }
  return { height: (offsets[last] ?? 0) - (offsets[first] ?? 0), lineHeight, rows };
}

// Gives a block and its lines their heights; rows of one height take theirs
// from the block's line height.
function shape(element: HTMLElement, block: BlockShape): void {
  element.style.height = `${block.height}px`;
  element.style.lineHeight = block.lineHeight === null ? '' : `${block.lineHeight}px`;
  block.rows.forEach((height, at) => {
    const line = element.children[at];
    if (line instanceof HTMLElement) line.style.height = block.lineHeight === null ? `${height}px` : '';
  });
}

function showLine(blocks: readonly HTMLElement[], index: number, drawn: DrawnRows): void {
  const line = blocks[Math.floor(index / FIND_BLOCK_ROWS)]?.children[index % FIND_BLOCK_ROWS];
  if (line instanceof HTMLElement) line.style.visibility = isDrawn(drawn, index) ? 'hidden' : '';
}

// How long one idle turn makes blocks for.
const TURN_MS = 6;

type Idle = { timeRemaining: () => number };

function whenIdle(work: (idle: Idle) => void): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(work, { timeout: 1000 });
    return () => window.cancelIdleCallback(handle);
  }
  const handle = window.setTimeout(() => {
    const start = performance.now();
    work({ timeRemaining: () => Math.max(0, TURN_MS - (performance.now() - start)) });
  });
  return () => window.clearTimeout(handle);
}

interface FindableRowsProps {
  rows: WindowedRows;
  textsOf: RowTexts;
}

// Stands just after the table, in the box that holds it.
export function FindableRows({ rows, textsOf }: FindableRowsProps) {
  const anchor = useRef<HTMLDivElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const blocks = useRef<HTMLDivElement[]>([]);
  const { offsets, drawn, printing, body } = rows;
  const current = useRef({ offsets, drawn });
  current.current = { offsets, drawn };
  const count = offsets.length - 1;
  const desktop = isDesktopShell();

  // The layer starts where the body does: below the table's head.
  useEffect(() => {
    const element = body.current;
    const head = element?.previousElementSibling;
    if (desktop || !element) return;
    const place = () => {
      if (!anchor.current || !layer.current) return;
      layer.current.style.top = `${element.getBoundingClientRect().top - anchor.current.getBoundingClientRect().top}px`;
    };
    // Layout is done when the observer reports: reading it costs nothing.
    const sizes = new ResizeObserver(place);
    sizes.observe(element);
    if (head) sizes.observe(head);
    return () => sizes.disconnect();
  }, [body, desktop]);

  // The blocks, made afresh for a new list.
  useEffect(() => {
    const element = layer.current;
    if (desktop || !element) return;
    element.replaceChildren();
    blocks.current = [];
    let cancel = () => {};
    const turn = (idle: Idle) => {
      const total = Math.ceil(count / FIND_BLOCK_ROWS);
      if (total === 0 || (blocks.current.length === 0 && tooLongToFind(count, textsOf))) return;
      const made = document.createDocumentFragment();
      const start = performance.now();
      const { offsets: now, drawn: shown } = current.current;
      // At least one block a turn: an idle turn that came at its timeout
      // has no time left, and would otherwise make none.
      do {
        const at = blocks.current.length;
        const block = document.createElement('div');
        for (let index = at * FIND_BLOCK_ROWS; index < Math.min(count, (at + 1) * FIND_BLOCK_ROWS); index += 1) {
          const line = document.createElement('div');
          line.textContent = rowLine(textsOf(index));
          if (isDrawn(shown, index)) line.style.visibility = 'hidden';
          block.append(line);
        }
        shape(block, blockShape(now, at));
        blocks.current.push(block);
        made.append(block);
      } while (blocks.current.length < total && idle.timeRemaining() > 1 && performance.now() - start < TURN_MS);
      element.append(made);
      if (blocks.current.length < total) cancel = whenIdle(turn);
    };
    cancel = whenIdle(turn);
    return () => cancel();
  }, [count, textsOf, desktop]);

  // New row heights move the blocks made, their texts untouched.
  useEffect(() => {
    blocks.current.forEach((block, at) => shape(block, blockShape(offsets, at)));
  }, [offsets]);

  // The lines of rows drawn before or now show or hide.
  const before = useRef<DrawnRows | null>(null);
  useEffect(() => {
    if (desktop || printing) return;
    const last = before.current;
    before.current = drawn;
    for (const index of drawnChanges(last, drawn)) showLine(blocks.current, index, drawn);
  });

  if (desktop) return null;
  return (
    <div className="find-rows" ref={anchor} aria-hidden="true">
      <div ref={layer} />
    </div>
  );
}
