// A long table drawn in a window of rows (useWindowedRows): its head, the
// drawn rows with a spacer row for each run of rows not drawn, and the
// sizer rows in its foot.
//
// While the page prints every row is drawn, in tables of PRINTED_PART rows,
// each after the first starting a page of its own (so every printed page
// still begins with the head, and no head stands in the middle of a page).
// Chromium's print holds, for every page a table spans, a share of the
// whole table: one table of a 10,000-product catalogue took the renderer
// past 17 GB and failed to print, where tables of a thousand rows printed
// it in 88 s at 9 GB, and a shop's Warehouse page printed at 2.3 GB instead
// of 5.7 GB. Each part has the same head and sizer rows, so its columns
// are as wide as the others'. On screen there is one table.
import type { ReactNode } from 'react';
import type { WindowedRows } from '@/hooks/useWindowedRows';
import { SizerRows, SpacerRow, type SizerCell } from './SizerRow';

export const PRINTED_PART = 1000;

interface WindowedTableProps {
  rows: WindowedRows;
  // How many rows the whole list has.
  count: number;
  className?: string;
  // The header row.
  head: ReactNode;
  sizers: readonly (readonly SizerCell[])[];
  // How many columns a spacer row spans.
  span: number;
  // The list's row at `index`, keyed.
  row: (index: number) => ReactNode;
}

export function WindowedTable({ rows, count, className, head, sizers, span, row }: WindowedTableProps) {
  const drawn = rows.segments.map((segment) => ('gap' in segment ? <SpacerRow key={segment.key} height={segment.gap} span={span} /> : row(segment.index)));
  const parts = rows.printing ? Array.from({ length: Math.max(1, Math.ceil(drawn.length / PRINTED_PART)) }, (_, part) => drawn.slice(part * PRINTED_PART, (part + 1) * PRINTED_PART)) : [drawn];
  return parts.map((part, index) => (
    <table key={index} className={index === 0 ? className : `${className ?? ''} printed-part`.trim()} aria-rowcount={count + 1}>
      <thead>{head}</thead>
      <tbody ref={index === 0 ? rows.body : undefined}>{part}</tbody>
      <SizerRows rows={sizers} />
    </table>
  ));
}
