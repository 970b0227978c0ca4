// Long tables draw only the rows near the visible part of the window; spacer
// rows keep the scroll height of the whole list. A row's height is measured
// once it is drawn, and a row not yet drawn is taken to be as high as the
// last drawn row of its kind (an order group of three lines is as high as
// another of three lines). Layout is read only where the engine has just
// done it: a ResizeObserver reports the drawn rows and the body, and scroll
// and resize events read where the body stands; no read forces a layout.
//
// What windowing would take from the person is given back here: the row
// holding the focus stays drawn wherever the list scrolls, every row is
// drawn while the page prints, each drawn row carries its place in the
// whole list (aria-rowindex, the header being row 1), and in a browser the
// rows not drawn are there for its find (FindableRows).
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

const OVERSCAN = 12;

// Where the table body stood in the window at the last reading.
export type TableView = { top: number; height: number };

// The rows to draw: those in view, plus `overscan` on either side;
// `offsets` holds where each row begins, and the end of the list last.
export function windowRange(offsets: ArrayLike<number>, view: TableView, overscan = OVERSCAN): { start: number; end: number } {
  const count = offsets.length - 1;
  const first = rowAt(offsets, -view.top);
  const last = rowAt(offsets, view.height - view.top);
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, Math.max(start, last + 1 + overscan));
  return { start, end };
}

// The row under a distance from the top of the body (clamped to the list).
function rowAt(offsets: ArrayLike<number>, distance: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if ((offsets[middle + 1] ?? 0) <= distance) low = middle + 1;
    else high = middle;
  }
  return Math.min(low, Math.max(0, offsets.length - 2));
}

export type WindowSegment = { index: number } | { gap: number; key: string };

type RowKey = string | number;

// The heights the offsets take: a drawn row's own, measured, by its key,
// else the first measured height of its kind, else the styled one. In a
// table of one kind a row as high as its kind keeps no height of its own:
// the kind's gives the same figure. Where rows have kinds, a row's kind can
// change while its measured height stays (a group gains a line), so each
// measured row keeps its own. A row's own height is looked for first where
// the row last stood: while every row that keeps one stands there still (a
// new snapshot that changed some quantities), no other row's key is worked
// out, which for a hundred thousand balances was most of their offsets.
// A list's keys are unique, as React's keys are.
export class RowHeights {
  private readonly own = new Map<RowKey, { height: number; at: number }>();
  private readonly kinds = new Map<RowKey, number>();

  constructor(
    private readonly styled: number,
    private readonly oneKind: boolean,
  ) {}

  // Takes the height of a drawn row, the list's `at`-th; says whether the
  // offsets took another.
  measure(key: RowKey, kind: RowKey, height: number, at: number): boolean {
    const taken = this.own.get(key)?.height ?? this.kinds.get(kind) ?? this.styled;
    if (!this.kinds.has(kind)) this.kinds.set(kind, height);
    if (this.oneKind && height === this.kinds.get(kind)) this.own.delete(key);
    else this.own.set(key, { height, at });
    return taken !== height;
  }

  // Where each row begins, and the end of the list last.
  offsets(count: number, keyOf: (index: number) => RowKey, kindOf: (index: number) => RowKey): Float64Array {
    const own = this.ownByIndex(count, keyOf);
    const starts = new Float64Array(count + 1);
    // In a table of one kind, the kind's height is looked up once.
    const only = this.oneKind ? (this.kinds.get(kindOf(0)) ?? this.styled) : null;
    let end = 0;
    for (let index = 0; index < count; index += 1) {
      end += own?.get(index) ?? only ?? this.kinds.get(kindOf(index)) ?? this.styled;
      starts[index + 1] = end;
    }
    return starts;
  }

  // The own heights by the index of their rows in this list.
  private ownByIndex(count: number, keyOf: (index: number) => RowKey): Map<number, number> | null {
    if (this.own.size === 0) return null;
    const found = new Map<number, number>();
    for (const [key, row] of this.own) {
      if (row.at >= count || keyOf(row.at) !== key) {
        found.clear();
        break;
      }
      found.set(row.at, row.height);
    }
    if (found.size === this.own.size) return found;
    for (let index = 0; index < count; index += 1) {
      const row = this.own.get(keyOf(index));
      if (row === undefined) continue;
      row.at = index;
      found.set(index, row.height);
    }
    return found;
  }
}

interface RowShapes {
  // The row's identity across lists (a search, a new snapshot): its
  // measured height and its focus follow it.
  keyOf?: (index: number) => string | number;
  // Rows of one kind share a height until measured themselves.
  kindOf?: (index: number) => string | number;
}

const byIndex = (index: number) => index;
const oneKind = () => 0;

export function useWindowedRows(count: number, styledRowHeight: number, { keyOf = byIndex, kindOf = oneKind }: RowShapes = {}) {
  const body = useRef<HTMLTableSectionElement>(null);
  const view = useRef<TableView | null>(null);
  // A table keeps the styled height and the kinds it was first drawn with.
  const [heights] = useState(() => new RowHeights(styledRowHeight, kindOf === oneKind));
  const focused = useRef<string | number | null>(null);
  const [version, redraw] = useState(0);
  const [printing, setPrinting] = useState(false);

  // version: a new measurement changes the offsets.
  const offsets = useMemo(() => heights.offsets(count, keyOf, kindOf), [count, keyOf, kindOf, heights, version]);

  // Before the first reading, as if the table began at the window's top,
  // and only the rows a window can hold: wherever the table turns out to
  // stand, those cover what is in view, and the rows around it follow once
  // it is known. A page of several long tables (Warehouse) drew hundreds of
  // rows far below the window in its first frame.
  const current = useRef({ offsets, printing });
  current.current = { offsets, printing };
  const shownView = () => view.current ?? { top: 0, height: window.innerHeight };
  const shownRange = (rows: ArrayLike<number>) => windowRange(rows, shownView(), view.current ? OVERSCAN : 0);
  const range = printing ? { start: 0, end: count } : shownRange(offsets);

  const readView = () => {
    const element = body.current;
    if (!element || current.current.printing) return;
    const before = shownRange(current.current.offsets);
    view.current = { top: element.getBoundingClientRect().top, height: window.innerHeight };
    const after = windowRange(current.current.offsets, view.current);
    if (before.start !== after.start || before.end !== after.end) redraw((n) => n + 1);
  };

  const observer = useRef<ResizeObserver | null>(null);
  const keys = useRef({ keyOf, kindOf });
  keys.current = { keyOf, kindOf };
  useEffect(() => {
    const sizes = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const row = entry.target as HTMLElement;
        if (row === body.current) continue;
        const index = Number(row.getAttribute('aria-rowindex')) - 2;
        const height = entry.borderBoxSize[0]?.blockSize ?? 0;
        if (index < 0 || height <= 0) continue;
        // Only a height other than the one the offsets took draws again.
        if (heights.measure(keys.current.keyOf(index), keys.current.kindOf(index), height, index)) changed = true;
      }
      if (changed) redraw((n) => n + 1);
      // The body has just been laid out: where it stands costs nothing now.
      readView();
    });
    observer.current = sizes;
    if (body.current) sizes.observe(body.current);
    const printStarts = () => flushSync(() => setPrinting(true));
    const printEnds = () => setPrinting(false);
    window.addEventListener('scroll', readView, { passive: true });
    window.addEventListener('resize', readView);
    window.addEventListener('beforeprint', printStarts);
    window.addEventListener('afterprint', printEnds);
    return () => {
      sizes.disconnect();
      window.removeEventListener('scroll', readView);
      window.removeEventListener('resize', readView);
      window.removeEventListener('beforeprint', printStarts);
      window.removeEventListener('afterprint', printEnds);
    };
    // readView reads only refs, so the first one serves for good.
  }, []);

  // Each drawn row is observed once; an observed row that leaves the
  // document drops out of the observer by itself.
  useLayoutEffect(() => {
    const element = body.current;
    const sizes = observer.current;
    if (!element || !sizes) return;
    for (const row of element.querySelectorAll<HTMLTableRowElement>(':scope > tr[aria-rowindex]')) {
      if (row.dataset.watched === undefined) {
        row.dataset.watched = '';
        sizes.observe(row);
      }
    }
  });

  // The row holding the focus, by its key, while the focus is in the body.
  useEffect(() => {
    const element = body.current;
    if (!element) return;
    const focusIn = (event: FocusEvent) => {
      const row = (event.target as Element).closest('tr[aria-rowindex]');
      focused.current = row ? keys.current.keyOf(Number(row.getAttribute('aria-rowindex')) - 2) : null;
    };
    const focusOut = (event: FocusEvent) => {
      if (!element.contains(event.relatedTarget as Node | null)) focused.current = null;
    };
    element.addEventListener('focusin', focusIn);
    element.addEventListener('focusout', focusOut);
    return () => {
      element.removeEventListener('focusin', focusIn);
      element.removeEventListener('focusout', focusOut);
    };
  });

  const { start, end } = range;
  const segments: WindowSegment[] = [];
  const gap = (from: number, to: number) => {
    if (to > from) segments.push({ gap: (offsets[to] ?? 0) - (offsets[from] ?? 0), key: `gap-${from}` });
  };
  let focusedIndex = -1;
  if (focused.current !== null && !printing) {
    for (let index = 0; index < count; index += 1) {
      if (keyOf(index) === focused.current) {
        focusedIndex = index;
        break;
      }
    }
  }
  if (focusedIndex >= 0 && focusedIndex < start) {
    gap(0, focusedIndex);
    segments.push({ index: focusedIndex });
    gap(focusedIndex + 1, start);
  } else gap(0, start);
  for (let index = start; index < end; index += 1) segments.push({ index });
  if (focusedIndex >= end) {
    gap(end, focusedIndex);
    segments.push({ index: focusedIndex });
    gap(focusedIndex + 1, count);
  } else gap(end, count);
  return { body, segments, offsets, drawn: { start, end, also: focusedIndex }, printing };
}

// What a windowed table drew last: rows start..end-1, and `also` (the
// focused row, drawn out of the window; -1 for none).
export type DrawnRows = { start: number; end: number; also: number };

export type WindowedRows = ReturnType<typeof useWindowedRows>;
