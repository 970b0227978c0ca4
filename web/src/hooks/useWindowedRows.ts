// Long tables draw only the rows near the visible part of the window; two
// spacer rows keep the scroll height of the whole list. Rows have a fixed
// height (set in the style sheet, or alike by their content), measured
// once on the first drawn row, so positions follow from indexes. Layout is
// read only when the table first appears and on scroll or resize: a change
// of the list (a keystroke in the search, a new snapshot) computes its
// window from the last reading, since nothing above the table moves
// without a scroll or resize.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

const OVERSCAN = 12;

// Where the table body stood in the window at the last reading.
export type TableView = { top: number; height: number };

// The rows to draw: those in view, plus OVERSCAN on either side.
export function windowRange(count: number, view: TableView, rowHeight: number): { start: number; end: number } {
  const start = Math.min(count, Math.max(0, Math.floor(-view.top / rowHeight) - OVERSCAN));
  const end = Math.min(count, Math.max(start, Math.ceil((view.height - view.top) / rowHeight) + OVERSCAN));
  return { start, end };
}

export function useWindowedRows(count: number, styledRowHeight: number) {
  const body = useRef<HTMLTableSectionElement>(null);
  const view = useRef<TableView | null>(null);
  const rowHeight = useRef<number | null>(null);
  const counted = useRef(count);
  const [, redraw] = useState(0);
  counted.current = count;

  const height = () => rowHeight.current ?? styledRowHeight;
  // Before the first reading, as if the table began at the window's top:
  // at least the rows the reading will want while the page is at its top,
  // and no more than a window's height of them (with the overscan) in the
  // new table's first layout, which the reading forces at once.
  const shownView = () => view.current ?? { top: 0, height: window.innerHeight };
  const range = windowRange(count, shownView(), height());

  // Reads where the table stands; draws again only when that changes the
  // rows to draw.
  const readView = () => {
    const element = body.current;
    if (!element) return;
    const before = windowRange(counted.current, shownView(), height());
    view.current = { top: element.getBoundingClientRect().top, height: window.innerHeight };
    const after = windowRange(counted.current, view.current, height());
    if (before.start !== after.start || before.end !== after.end) redraw((n) => n + 1);
  };

  // After each commit, but it reads layout only until both are known.
  useLayoutEffect(() => {
    const element = body.current;
    if (!element) return;
    if (rowHeight.current === null) {
      const row = element.querySelector<HTMLTableRowElement>('tr:not(.spacer):not(.sizer)');
      const measured = row?.getBoundingClientRect().height ?? 0;
      if (measured > 0) rowHeight.current = measured;
      if (measured > 0 && measured !== styledRowHeight && view.current !== null) redraw((n) => n + 1);
    }
    if (view.current === null) readView();
  });

  useEffect(() => {
    window.addEventListener('scroll', readView, { passive: true });
    window.addEventListener('resize', readView);
    return () => {
      window.removeEventListener('scroll', readView);
      window.removeEventListener('resize', readView);
    };
    // readView reads only refs, so the first one serves for good.
  }, []);

  const { start, end } = range;
  return { body, start, end, before: start * height(), after: (count - end) * height() };
}
