// The rows a windowed table does not draw, kept for the browser's own find
// (Ctrl+F). Their texts stand in a layer over the table's body, in blocks
// of rows, one line of text per row as high as the row, so that each row's
// text stands where the table would draw the row. The blocks are styled
// `content-visibility: auto`: the engine lays out and paints only those
// near the view, and its find still searches them all, shows the one it
// lands in and scrolls there, which brings the row into the table's window
// (the find then meets the drawn row). A row the table draws is left blank
// here, so that find meets it once. That leaves the engine's next search
// (Enter) nowhere to go on from: it starts again from the page's top, so
// with several matches in a long list it may go back to an earlier one.
// (Keeping a drawn row's line findable did the same: the table's redraw
// under it restarts the search as well.) The text is transparent and the
// layer takes no pointer.
//
// What it costs: nothing is laid out until the first find, which lays out
// every block at once and keeps that layout, about 0.22 µs and 22 bytes a
// character in Chromium (a cell of its own per column cost three times as
// much; the cells of a row stand on one line, a space between them). So a
// list whose text passes FIND_TEXT_LIMIT gets no layer, and the find sees
// its drawn rows only: the 200,000 movements of a large ledger, 17 million
// characters, held the first find for ten seconds and took 1.4 GB.
//
// The blocks are made a few at a time while the page is idle, once the
// table is drawn, and made again for a new list or new row heights. The
// desktop program's web view offers no find, and goes without.
import { useEffect, useRef } from 'react';
import type { DrawnRows, WindowedRows } from '@/hooks/useWindowedRows';
import { isDesktopShell } from '@/lib/desktop';

export const FIND_BLOCK_ROWS = 128;
export const FIND_TEXT_LIMIT = 3_000_000;

// The texts of a row's cells, as the table draws them.
export type RowTexts = (index: number) => readonly (string | number)[];

export type FindBlock = {
  // How high the block stands: the blocks follow one another from the top
  // of the body, as their rows do.
  height: number;
  // One text per row, blank for a row the table draws.
  rows: { text: string; height: number }[];
  // The rows' one height, or null where they differ.
  lineHeight: number | null;
};

export function isDrawn(drawn: DrawnRows, index: number): boolean {
  return (index >= drawn.start && index < drawn.end) || index === drawn.also;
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

// The `block`-th block of the list whose rows begin at `offsets` (the end
// of the list last).
export function findBlock(offsets: ArrayLike<number>, block: number, drawn: DrawnRows, textsOf: RowTexts): FindBlock {
  const first = block * FIND_BLOCK_ROWS;
  const last = Math.min(offsets.length - 1, first + FIND_BLOCK_ROWS);
  const rows: FindBlock['rows'] = [];
  let lineHeight: number | null = null;
  for (let index = first; index < last; index += 1) {
    const height = (offsets[index + 1] ?? 0) - (offsets[index] ?? 0);
    if (index === first) lineHeight = height;
    else if (height !== lineHeight) lineHeight = null;
    rows.push({ text: isDrawn(drawn, index) ? '' : rowLine(textsOf(index)), height });
  }
  return { height: (offsets[last] ?? 0) - (offsets[first] ?? 0), rows, lineHeight };
}

// Whether a list of `count` rows would pass the limit, judged by its first
// rows.
export function tooLongToFind(count: number, textsOf: RowTexts): boolean {
  const sample = Math.min(count, FIND_BLOCK_ROWS);
  let length = 0;
  for (let index = 0; index < sample; index += 1) length += rowLine(textsOf(index)).length + 1;
  return sample > 0 && (length / sample) * count > FIND_TEXT_LIMIT;
}

function write(element: HTMLElement, block: FindBlock): void {
  element.style.height = `${block.height}px`;
  if (block.lineHeight !== null) {
    element.style.lineHeight = `${block.lineHeight}px`;
    element.textContent = block.rows.map((row) => row.text).join('\n');
  } else {
    element.style.lineHeight = '';
    element.replaceChildren(
      ...block.rows.map((row) => {
        const line = document.createElement('div');
        line.style.height = `${row.height}px`;
        line.textContent = row.text;
        return line;
      }),
    );
  }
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

// Stands just before the table, in the box that holds it.
export function FindableRows({ rows, textsOf }: FindableRowsProps) {
  const anchor = useRef<HTMLDivElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const blocks = useRef<HTMLDivElement[]>([]);
  const { offsets, drawn, printing, body } = rows;
  const current = useRef(drawn);
  current.current = drawn;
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

  // The blocks, made afresh for a new list or new heights.
  useEffect(() => {
    const element = layer.current;
    if (desktop || !element) return;
    element.replaceChildren();
    blocks.current = [];
    const count = offsets.length - 1;
    let cancel = () => {};
    const turn = (idle: Idle) => {
      const total = Math.ceil(count / FIND_BLOCK_ROWS);
      if (total === 0 || (blocks.current.length === 0 && tooLongToFind(count, textsOf))) return;
      const made = document.createDocumentFragment();
      const start = performance.now();
      // At least one block a turn: an idle turn that came at its timeout
      // has no time left, and would otherwise make none.
      do {
        const block = document.createElement('div');
        write(block, findBlock(offsets, blocks.current.length, current.current, textsOf));
        blocks.current.push(block);
        made.append(block);
      } while (blocks.current.length < total && idle.timeRemaining() > 1 && performance.now() - start < TURN_MS);
      element.append(made);
      if (blocks.current.length < total) cancel = whenIdle(turn);
    };
    cancel = whenIdle(turn);
    return () => cancel();
  }, [offsets, textsOf, desktop]);

  // The blocks holding rows drawn before or now are written again.
  const before = useRef<DrawnRows | null>(null);
  useEffect(() => {
    if (desktop || printing) return;
    const last = before.current;
    before.current = drawn;
    if (last && last.start === drawn.start && last.end === drawn.end && last.also === drawn.also) return;
    const touched = new Set<number>();
    for (const shown of last ? [last, drawn] : [drawn]) {
      for (let index = shown.start; index < shown.end; index += FIND_BLOCK_ROWS) touched.add(Math.floor(index / FIND_BLOCK_ROWS));
      if (shown.end > shown.start) touched.add(Math.floor((shown.end - 1) / FIND_BLOCK_ROWS));
      if (shown.also >= 0) touched.add(Math.floor(shown.also / FIND_BLOCK_ROWS));
    }
    for (const at of touched) {
      const block = blocks.current[at];
      if (block) write(block, findBlock(offsets, at, drawn, textsOf));
    }
  });

  if (desktop) return null;
  return (
    <div className="find-rows" ref={anchor} aria-hidden="true">
      <div ref={layer} />
    </div>
  );
}
