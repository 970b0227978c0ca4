// The stock ledger: every movement of the snapshot, newest first, drawn in
// a window of rows. No filter, search or paging.
import { formatDateTime } from '@/lib/workspace';
import { useWindowedRows } from '@/hooks/useWindowedRows';
import { useWorkspace } from '@/hooks/useWorkspace';

export const LEDGER_ROW_HEIGHT = 64;

export function LedgerPage() {
  const { movements } = useWorkspace().snapshot;
  const rows = useWindowedRows(movements.length, LEDGER_ROW_HEIGHT);
  return (
    <section className="panel windowed" aria-label="Stock movements">
      <div className="table-wrap">
        <table className="windowed ledger-table" aria-rowcount={movements.length + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th scope="col">DATE</th>
              <th scope="col">PRODUCT</th>
              <th scope="col">MOVEMENT</th>
              <th scope="col">LOCATION</th>
              <th scope="col">REFERENCE / REASON</th>
              <th scope="col">ADJUSTMENT TYPE</th>
            </tr>
          </thead>
          <tbody ref={rows.body}>
            {rows.before > 0 && <tr className="spacer" aria-hidden="true" style={{ height: rows.before }}>
                <td colSpan={6} />
              </tr>}
            {movements.slice(rows.start, rows.end).map((movement, offset) => (
              <tr key={movement.id} aria-rowindex={rows.start + offset + 2}>
                <td>{formatDateTime(movement.created_at)}</td>
                <td>
                  <strong>{movement.name}</strong>
                  <small>{movement.sku}</small>
                </td>
                <td>
                  {movement.quantity > 0 ? (
                    <span className="badge confirmed">+{movement.quantity} units</span>
                  ) : (
                    <span className="badge pending">{movement.quantity} units</span>
                  )}
                </td>
                <td>{movement.location}</td>
                <td className="reason-cell">{movement.reason}</td>
                <td>{movement.adjustment_code ?? '-'}</td>
              </tr>
            ))}
            {rows.after > 0 && <tr className="spacer" aria-hidden="true" style={{ height: rows.after }}>
                <td colSpan={6} />
              </tr>}
          </tbody>
        </table>
      </div>
      {movements.length === 0 && <p className="empty">No movements yet. Add a product, then record a receipt.</p>}
    </section>
  );
}
