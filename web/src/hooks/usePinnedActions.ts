// A table wider than its box scrolls sideways inside `table-wrap`, and on a
// long list that scroll bar sits below the last row, where nobody meets it.
// While the table is wider than its box, the wrap carries
// `data-overflowing` and its last column (the row actions) stays pinned at
// its right edge. A table that fits is left exactly as drawn: the pinned
// column's opaque background would differ from the panel's gradient.
import { useCallback, useRef } from 'react';

export function usePinnedActions(): (wrap: HTMLDivElement | null) => void {
  const observer = useRef<ResizeObserver | null>(null);
  return useCallback((wrap: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (wrap === null) return;
    const follow = () => {
      // Measured as drawn without the mark: the pinned actions keep to one
      // line and so widen the table, which must not keep them pinned once
      // the table would fit again.
      wrap.removeAttribute('data-overflowing');
      const pinning = wrap.scrollWidth > wrap.clientWidth;
      wrap.toggleAttribute('data-overflowing', pinning);
      // A control focused beside the pinned column is scrolled clear of it.
      const pinned = wrap.querySelector('thead tr')?.lastElementChild;
      const pinnedWidth = pinned instanceof HTMLElement ? pinned.offsetWidth : 0;
      wrap.style.scrollPaddingRight = pinned instanceof HTMLElement ? `${pinnedWidth}px` : '';
      // The browser did that as the focus came; a control focused before the
      // column was pinned or widened (the table still filling, the window
      // made smaller) is moved clear now.
      if (pinning) keepFocusClear(wrap, pinnedWidth);
    };
    // The table's width changes with the rows drawn (a window of a long
    // list, a search), the wrap's with the window and the sidebar.
    const resize = new ResizeObserver(follow);
    resize.observe(wrap);
    const table = wrap.querySelector(':scope > table');
    if (table !== null) resize.observe(table);
    observer.current = resize;
  }, []);
}

// Scrolls the wrap sideways, and only sideways, so that the control holding
// the focus in it is not under the pinned column.
function keepFocusClear(wrap: HTMLElement, pinnedWidth: number): void {
  const focused = document.activeElement;
  if (!(focused instanceof Element) || !wrap.contains(focused)) return;
  const cell = focused.closest('td, th');
  if (cell === null || cell.nextElementSibling === null) return;
  const box = wrap.getBoundingClientRect();
  const place = focused.getBoundingClientRect();
  const under = place.right - (box.right - pinnedWidth);
  if (under > 0) wrap.scrollLeft += Math.min(under, place.left - box.left);
}
