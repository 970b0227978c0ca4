// The read-only panels of the Warehouse page: stock by location, purchase
// and sales orders with their printable documents, and count
// reconciliation. Drawn from the shell's snapshot alone.
import { useMemo } from 'react';
import { usePinnedActions } from '@/hooks/usePinnedActions';
import { useWindowedRows } from '@/hooks/useWindowedRows';
import type { OperationsSnapshot, ProductRow } from '@/lib/snapshot';
import { batchNumberText, type DocumentTitle } from './documents/orderDocument';
import { fulfillmentBatches, groupReference, historicalLines, type FulfillmentBatch, type OrderGroup } from './documents/orderGroups';
import { AlertLine } from '@/components/AlertLine';
import { SizerRow } from '@/components/SizerRow';
import { stockColumnTexts, stockRows } from './operations';

export interface Lookups {
  productCode: (id: number) => string;
  locationName: (id: number) => string;
}

export function lookups(data: OperationsSnapshot, products: ProductRow[]): Lookups {
  const codes = new Map(products.map((product) => [product.id, product.sku]));
  const names = new Map(data.locations.map((location) => [location.id, location.name]));
  return { productCode: (id) => codes.get(id) ?? '', locationName: (id) => names.get(id) ?? '' };
}

// Every balance of every location: a shop with thousands of products in a
// few locations has a long list, drawn in a window of rows.
export const STOCK_ROW_HEIGHT = 46;
const NO_STOCK = 'No recorded stock';

export function StockPanel({ data, names }: { data: OperationsSnapshot; names: Lookups }) {
  const stock = useMemo(() => stockRows(data.locations, data.balances), [data.locations, data.balances]);
  const sizer = useMemo(() => {
    const { columns, spanning } = stockColumnTexts(stock, names.productCode);
    return { cells: columns.map((texts) => ({ texts })), spanning };
  }, [stock, names]);
  const rows = useWindowedRows(stock.length, STOCK_ROW_HEIGHT);
  return (
    <section className="panel">
      <div className="panel-head">
        <h2>Stock by location</h2>
      </div>
      <div className="table-wrap">
        <table aria-rowcount={stock.length + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th>Location</th>
              <th>SKU</th>
              <th>On hand</th>
              <th>Reserved</th>
              <th>Available</th>
            </tr>
          </thead>
          <tbody ref={rows.body}>
            {rows.before > 0 && <tr className="spacer" aria-hidden="true" style={{ height: rows.before }}>
                <td colSpan={5} />
              </tr>}
            {stock.slice(rows.start, rows.end).map(({ location, balance }, offset) =>
              balance === null ? (
                <tr key={`empty-${location.id}`} aria-rowindex={rows.start + offset + 2}>
                  <td>{location.name}</td>
                  <td colSpan={4}>{NO_STOCK}</td>
                </tr>
              ) : (
                <tr key={`${location.id}-${balance.product}`} aria-rowindex={rows.start + offset + 2}>
                  <td>{location.name}</td>
                  <td>{names.productCode(balance.product)}</td>
                  <td>{balance.on_hand}</td>
                  <td>{balance.reserved}</td>
                  <td>{balance.on_hand - balance.reserved}</td>
                </tr>
              ),
            )}
            {rows.after > 0 && <tr className="spacer" aria-hidden="true" style={{ height: rows.after }}>
                <td colSpan={5} />
              </tr>}
            {stock.length > 0 && <SizerRow cells={sizer.cells} />}
            {sizer.spanning && <SizerRow cells={[{ texts: [] }, { texts: [NO_STOCK], span: 4 }]} />}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export type PrintRequest = (group: OrderGroup, title: DocumentTitle, batch?: FulfillmentBatch) => void;

interface OrdersPanelProps {
  data: OperationsSnapshot;
  groups: OrderGroup[];
  names: Lookups;
  printError: string;
  onPrint: PrintRequest;
}

export function OrdersPanel({ data, groups, names, printError, onPrint }: OrdersPanelProps) {
  const pinDocuments = usePinnedActions();
  return (
    <section className="panel">
      <div className="panel-head">
        <h2>Purchase and sales orders</h2>
      </div>
      <AlertLine text={printError} className="page-error" />
      <div className="table-wrap" ref={pinDocuments}>
        <table>
          <thead>
            <tr>
              <th>Reference</th>
              <th>Type</th>
              <th>Partner</th>
              <th>Location</th>
              <th>Lines</th>
              <th>Documents</th>
            </tr>
          </thead>
          <tbody>
            {groups.map((group) => {
              const first = group.lines[0];
              if (first === undefined) return null;
              return (
                <tr key={group.key}>
                  <td>
                    <strong>{groupReference(first, data.documents)}</strong>
                  </td>
                  <td>{first.kind === 'purchase' ? 'Purchase' : 'Sale'}</td>
                  <td>{first.partner}</td>
                  <td>{names.locationName(first.location)}</td>
                  <td className="order-lines-cell">
                    {group.lines.map((line) => (
                      <span key={line.id}>
                        {names.productCode(line.product)} {line.fulfilled}/{line.ordered}
                        {line.cancelled ? ' (Cancelled)' : ''}
                      </span>
                    ))}
                  </td>
                  <td>
                    <DocumentButtons group={group} data={data} onPrint={onPrint} />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {groups.length === 0 && <p className="hint">No orders recorded.</p>}
    </section>
  );
}

function DocumentButtons({ group, data, onPrint }: { group: OrderGroup; data: OperationsSnapshot; onPrint: PrintRequest }) {
  const first = group.lines[0];
  if (first === undefined) return null;
  const purchase = first.kind === 'purchase';
  const batches = fulfillmentBatches(group, data.fulfillments);
  const historical = historicalLines(group, data.fulfillments);
  const noteTitle: DocumentTitle = purchase ? 'Goods Received Note' : 'Delivery Note';
  return (
    <div className="document-buttons">
      {purchase && (
        <button type="button" className="button secondary compact" onClick={() => onPrint(group, 'Purchase Order')}>
          Print PO
        </button>
      )}
      {(batches.length > 0 || historical.length > 0) && (
        <details>
          <summary>{purchase ? 'Goods Received Notes' : 'Delivery Notes'}</summary>
          <div className="document-buttons">
            {batches.map((batch) => (
              <button key={batch.batch} type="button" className="button secondary compact" onClick={() => onPrint(group, noteTitle, batch)}>
                Print {batchNumberText(first.kind, batch.batch)}
              </button>
            ))}
            {historical.length > 0 && (
              <button type="button" className="button secondary compact" onClick={() => onPrint({ key: group.key, lines: historical }, noteTitle)}>
                Print historical totals
              </button>
            )}
          </div>
        </details>
      )}
    </div>
  );
}

export function CountsPanel({ data, names }: { data: OperationsSnapshot; names: Lookups }) {
  return (
    <section className="panel">
      <div className="panel-head">
        <h2>Count reconciliation</h2>
      </div>
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th>Date (UTC)</th>
              <th>Reference</th>
              <th>Location</th>
              <th>SKU</th>
              <th>Expected</th>
              <th>Counted</th>
              <th>Variance</th>
            </tr>
          </thead>
          <tbody>
            {data.counts.map((count, index) => (
              <tr key={index}>
                <td>{count.created_at}</td>
                <td>{count.reference}</td>
                <td>{names.locationName(count.location)}</td>
                <td>{names.productCode(count.product)}</td>
                <td>{count.expected}</td>
                <td>{count.counted}</td>
                <td>{count.counted - count.expected}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {data.counts.length === 0 && <p className="hint">No counts recorded.</p>}
    </section>
  );
}
