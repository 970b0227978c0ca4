// The rows of a windowed table that keep its columns as wide as they are
// with every row drawn: a table takes its column widths from the rows it
// holds, so a window of rows from further down would move the columns.
// They stand in the table's foot, apart from the rows of the list. Each
// cell holds its column's widest texts, one per line, in a box without
// height, drawn as the rows draw them (`render`); the row has no height or
// border and is hidden. Only the longest texts of a column are kept: a
// column of thousands of texts would otherwise be laid out whole at every
// change of the list, and a text is not wider than one of many more
// characters in the same cell's font.
import type { ReactNode } from 'react';

export interface SizerCell {
  texts: readonly string[];
  span?: number;
  render?: (text: string) => ReactNode;
}

const KEPT = 24;

// The KEPT longest distinct texts, longest first, the earlier of two of one
// length first. One pass over the list, with no set or sort of it all: a
// catalogue's sizers are worked out again at every key typed into search.
export function widestTexts(texts: readonly string[]): string[] {
  const widest = new WidestTexts();
  for (const text of texts) widest.add(text);
  return widest.kept;
}

// The widest texts met so far, as widestTexts keeps them; a column of
// numbers gives each number's text only when it can come in.
export class WidestTexts {
  readonly kept: string[] = [];

  add(text: string): void {
    const kept = this.kept;
    // A text no longer than the shortest kept cannot come in, nor can it
    // later: the shortest kept only grows. So a text put out is never
    // seen again as new, and only the kept ones need a look for repeats.
    if (kept.length === KEPT && text.length <= (kept[KEPT - 1] as string).length) return;
    if (kept.includes(text)) return;
    let at = kept.length;
    while (at > 0 && (kept[at - 1] as string).length < text.length) at -= 1;
    kept.splice(at, 0, text);
    if (kept.length > KEPT) kept.pop();
  }

  addNumber(value: number): void {
    if (this.kept.length === KEPT && textLength(value) <= (this.kept[KEPT - 1] as string).length) return;
    this.add(String(value));
  }
}

// The length of a number's text, without making it for a whole number.
function textLength(value: number): number {
  if (!Number.isSafeInteger(value)) return String(value).length;
  let length = value < 0 ? 2 : 1;
  for (let rest = Math.abs(value); rest >= 10; rest = Math.floor(rest / 10)) length += 1;
  return length;
}

export function SizerRows({ rows }: { rows: readonly (readonly SizerCell[])[] }) {
  if (rows.length === 0) return null;
  return (
    <tfoot aria-hidden="true">
      {rows.map((cells, index) => (
        <SizerRow key={index} cells={cells} />
      ))}
    </tfoot>
  );
}

function SizerRow({ cells }: { cells: readonly SizerCell[] }) {
  return (
    <tr className="sizer">
      {cells.map(({ texts, span, render }, index) => (
        <td key={index} colSpan={span}>
          <div>
            {widestTexts(texts).map((text) => (
              <div key={text}>{render ? render(text) : text}</div>
            ))}
          </div>
        </td>
      ))}
    </tr>
  );
}

// Stands for the rows of a windowed table that are not drawn.
export function SpacerRow({ height, span }: { height: number; span: number }) {
  return (
    <tr className="spacer" aria-hidden="true" style={{ height }}>
      <td colSpan={span} />
    </tr>
  );
}
