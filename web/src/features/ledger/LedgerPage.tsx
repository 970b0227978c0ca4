// The stock ledger: every movement of the snapshot, newest first, drawn in
// a window of rows. No filter, search or paging.
import { formatDateTime } from '@/lib/workspace';
import { useCallback, useMemo } from 'react';
import { FindableRows } from '@/components/FindableRows';
import { type SizerCell } from '@/components/SizerRow';
import { WindowedTable } from '@/components/WindowedTable';
import type { MovementLedger } from '@/lib/snapshot';
import { useWindowedRows } from '@/hooks/useWindowedRows';
import { useWorkspace } from '@/hooks/useWorkspace';

export const LEDGER_ROW_HEIGHT = 64;

export function LedgerPage() {
  const { movements } = useWorkspace().snapshot;
  const rows = useWindowedRows(movements.length, LEDGER_ROW_HEIGHT);
  const sizers = useMemo(() => ledgerSizers(movements), [movements]);
  const textsOf = useCallback((index: number) => movementTexts(movements.row(index)), [movements]);
  return (
    <section className="panel windowed" aria-label="Stock movements">
      <div className="table-wrap">
        <WindowedTable
          rows={rows}
          count={movements.length}
          className="windowed ledger-table"
          head={
            <tr aria-rowindex={1}>
              <th scope="col">DATE</th>
              <th scope="col">PRODUCT</th>
              <th scope="col">MOVEMENT</th>
              <th scope="col">LOCATION</th>
              <th scope="col">REFERENCE / REASON</th>
              <th scope="col">ADJUSTMENT TYPE</th>
            </tr>
          }
          sizers={sizers}
          span={6}
          row={(index) => {
            const movement = movements.row(index);
            return (
              <tr key={movement.id} aria-rowindex={index + 2}>
                <td>{formatDateTime(movement.created_at)}</td>
                <td>
                  <strong>{movement.name}</strong>
                  <small>{movement.sku}</small>
                </td>
                <td>
                  {movement.quantity > 0 ? (
                    <span className="badge confirmed">{unitsText(movement.quantity)}</span>
                  ) : (
                    <span className="badge pending">{unitsText(movement.quantity)}</span>
                  )}
                </td>
                <td>{movement.location}</td>
                <td className="reason-cell">{movement.reason}</td>
                <td>{movement.adjustment_code ?? '-'}</td>
              </tr>
            );
          }}
        />
        <FindableRows rows={rows} textsOf={textsOf} />
      </div>
      {movements.length === 0 && <p className="empty">No movements yet. Add a product, then record a receipt.</p>}
    </section>
  );
}

// A movement's quantity as its row's badge gives it.
const unitsText = (quantity: number) => (quantity > 0 ? `+${quantity} units` : `${quantity} units`);

// A movement's texts as its row draws them, for the browser's find.
function movementTexts(movement: ReturnType<MovementLedger['row']>): string[] {
  return [formatDateTime(movement.created_at), movement.name, movement.sku, unitsText(movement.quantity), movement.location, movement.reason, movement.adjustment_code ?? '-'];
}

// The texts of the movements as their rows draw them, for the sizer rows
// (the product's name and its SKU stand in one cell, so a row each). They
// are read from the ledger's columns, each distinct text once: making a row
// of every movement decoded every text of a large ledger at each changed
// snapshot. A date is as wide as another of the same month, hour and
// number of digits, so only one date of each such shape is written out.
function ledgerSizers(movements: MovementLedger): SizerCell[][] {
  if (movements.length === 0) return [];
  const dates = new Map<string, string>();
  const quantities = new Set<number>();
  for (let index = 0; index < movements.length; index += 1) {
    const at = movements.time(index);
    const time = new Date(at);
    const shape = `${time.getMonth()} ${time.getDate() > 9} ${time.getHours()} ${time.getMinutes() > 9}`;
    if (!dates.has(shape)) dates.set(shape, formatDateTime(Number.isNaN(at) ? String(movements.row(index).created_at) : time.toISOString()));
    quantities.add(movements.quantity(index));
  }
  const texts = (name: 'name' | 'sku' | 'location' | 'reason') => movements.distinctTexts(name).map(String);
  return [
    [
      { texts: [...dates.values()] },
      { texts: texts('name'), render: (name) => <strong>{name}</strong> },
      { texts: [...quantities].map(unitsText), render: (text) => <span className="badge">{text}</span> },
      { texts: texts('location') },
      { texts: texts('reason'), render: (reason) => <div className="reason-cell">{reason}</div> },
      { texts: movements.distinctTexts('adjustment_code').map((code) => (code === null || code === undefined ? '-' : String(code))) },
    ],
    [{ texts: [] }, { texts: texts('sku'), render: (sku) => <small>{sku}</small> }],
  ];
}
