// Long tables draw only the rows near the visible part of the window; two
// spacer rows keep the scroll height of the whole list. Rows have a fixed
// height (set in the style sheet) so positions follow from indexes.
import { useLayoutEffect, useRef, useState } from 'react';

const OVERSCAN = 12;
const FIRST_WINDOW = 40;

export function useWindowedRows(count: number, rowHeight: number) {
  const body = useRef<HTMLTableSectionElement>(null);
  const [range, setRange] = useState({ start: 0, end: Math.min(count, FIRST_WINDOW) });

  useLayoutEffect(() => {
    const update = () => {
      const element = body.current;
      if (!element) return;
      const top = element.getBoundingClientRect().top;
      const start = Math.min(count, Math.max(0, Math.floor(-top / rowHeight) - OVERSCAN));
      const end = Math.min(count, Math.max(start, Math.ceil((window.innerHeight - top) / rowHeight) + OVERSCAN));
      setRange((previous) => (previous.start === start && previous.end === end ? previous : { start, end }));
    };
    update();
    window.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      window.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [count, rowHeight]);

  const start = Math.min(range.start, count);
  const end = Math.min(range.end, count);
  return { body, start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}
