// The row of a windowed table that keeps its columns as wide as they are
// with every row drawn: a table takes its column widths from the rows it
// holds, so a window of rows from further down would move the columns.
// Each cell holds every distinct text of its column, one per line, in a
// box without height; the row has no height or border and is hidden.
export interface SizerCell {
  texts: readonly string[];
  span?: number;
}

export function SizerRow({ cells }: { cells: readonly SizerCell[] }) {
  return (
    <tr className="sizer" aria-hidden="true">
      {cells.map(({ texts, span }, index) => (
        <td key={index} colSpan={span}>
          <div>
            {texts.map((text) => (
              <div key={text}>{text}</div>
            ))}
          </div>
        </td>
      ))}
    </tr>
  );
}
