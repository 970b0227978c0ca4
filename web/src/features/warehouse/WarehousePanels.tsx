// The read-only panels of the Warehouse page: stock by location, purchase
// and sales orders with their printable documents, and count
// reconciliation. Drawn from the shell's snapshot alone, each from the
// lists it shows.
import { memo, useCallback } from 'react';
import { usePinnedActions } from '@/hooks/usePinnedActions';
import { useWindowedRows } from '@/hooks/useWindowedRows';
import type { BalanceRow, DocumentRow, FulfillmentRow, LocationRow, OperationsSnapshot, OrderRow } from '@/lib/snapshot';
import { batchNumberText, type DocumentTitle } from './documents/orderDocument';
import { fulfillmentBatches, groupReference, historicalLines, type FulfillmentBatch, type OrderGroup } from './documents/orderGroups';
import { AlertLine } from '@/components/AlertLine';
import { FindableRows } from '@/components/FindableRows';
import { widestTexts, type SizerCell } from '@/components/SizerRow';
import { WindowedTable } from '@/components/WindowedTable';
import { keptForList } from './keptForList';
import { stockColumnTexts, stockRowKey, stockRows, type StockRow } from './operations';

export interface Lookups {
  productCode: (id: number) => string;
  locationName: (id: number) => string;
}

// `codes`: each product's SKU by its id.
export function lookups(locations: readonly LocationRow[], codes: ReadonlyMap<number, string>): Lookups {
  const names = new Map(locations.map((location) => [location.id, location.name]));
  return { productCode: (id) => codes.get(id) ?? '', locationName: (id) => names.get(id) ?? '' };
}

// Every balance of every location: a shop with thousands of products in a
// few locations has a long list, drawn in a window of rows.
export const STOCK_ROW_HEIGHT = 46;
const ORDER_ROW_HEIGHT = 110;
const COUNT_ROW_HEIGHT = 46;
const NO_STOCK = 'No recorded stock';

// Each panel is memoised: the page draws again for a dialog, a save under
// way or a toast, and each panel only for a new snapshot (or its own
// props).
interface StockPanelProps {
  locations: readonly LocationRow[];
  balances: readonly BalanceRow[];
  names: Lookups;
}

const keptStockRows = keptForList((balances: readonly BalanceRow[], locations: readonly LocationRow[]) => stockRows(locations, balances));

const stockSizer = keptForList((stock: StockRow[], names: Lookups) => {
  const { columns, spanning } = stockColumnTexts(stock, names.productCode);
  const cells: SizerCell[][] = stock.length > 0 ? [columns.map((texts) => ({ texts }))] : [];
  return spanning ? [...cells, [{ texts: [] }, { texts: [NO_STOCK], span: 4 }]] : cells;
});

export const StockPanel = memo(function StockPanel({ locations, balances, names }: StockPanelProps) {
  const stock = keptStockRows(balances, locations);
  const sizer = stockSizer(stock, names);
  const keyOf = useCallback((index: number) => stockRowKey(stock[index]), [stock]);
  const rows = useWindowedRows(stock.length, STOCK_ROW_HEIGHT, { keyOf });
  const textsOf = useCallback(
    (index: number) => {
      const { location, balance } = stock[index] ?? {};
      if (location === undefined) return [];
      if (balance === null || balance === undefined) return [location.name, NO_STOCK];
      return [location.name, names.productCode(balance.product), balance.on_hand, balance.reserved, balance.on_hand - balance.reserved];
    },
    [stock, names],
  );
  return (
    <section className="panel windowed">
      <div className="panel-head">
        <h2>Stock by location</h2>
      </div>
      <div className="table-wrap">
        <WindowedTable
          rows={rows}
          count={stock.length}
          head={
            <tr aria-rowindex={1}>
              <th>Location</th>
              <th>SKU</th>
              <th>On hand</th>
              <th>Reserved</th>
              <th>Available</th>
            </tr>
          }
          sizers={sizer}
          span={5}
          row={(index) => {
            const { location, balance } = stock[index] ?? {};
            if (location === undefined) return null;
            return balance === null || balance === undefined ? (
              <tr key={stockRowKey({ location, balance: null })} aria-rowindex={index + 2}>
                <td>{location.name}</td>
                <td colSpan={4}>{NO_STOCK}</td>
              </tr>
            ) : (
              <tr key={stockRowKey({ location, balance })} aria-rowindex={index + 2}>
                <td>{location.name}</td>
                <td>{names.productCode(balance.product)}</td>
                <td>{balance.on_hand}</td>
                <td>{balance.reserved}</td>
                <td>{balance.on_hand - balance.reserved}</td>
              </tr>
            );
          }}
        />
        <FindableRows rows={rows} textsOf={textsOf} />
      </div>
    </section>
  );
});

export type PrintRequest = (group: OrderGroup, title: DocumentTitle, batch?: FulfillmentBatch) => void;

interface OrdersPanelProps {
  documents: DocumentRow[];
  fulfillments: FulfillmentRow[];
  groups: OrderGroup[];
  names: Lookups;
  printError: string;
  onPrint: PrintRequest;
}

// An order group's row is as high as its lines (one per line) or its
// document buttons, whichever is higher; groups of one kind share a height
// until drawn.
function orderKind(group: OrderGroup): string {
  const first = group.lines[0];
  return `${group.lines.length} ${first?.kind ?? ''} ${group.lines.some((line) => line.fulfilled > 0)}`;
}

function lineText(line: OrderRow, names: Lookups): string {
  return `${names.productCode(line.product)} ${line.fulfilled}/${line.ordered}${line.cancelled ? ' (Cancelled)' : ''}`;
}

// The document buttons as each kind of group draws them, for the sizer row.
function documentVariants(groups: OrderGroup[]): string[] {
  const variants = new Set<string>();
  for (const group of groups) {
    const first = group.lines[0];
    if (first !== undefined) variants.add(`${first.kind} ${group.lines.some((line) => line.fulfilled > 0)}`);
  }
  return [...variants];
}

function DocumentVariant({ variant }: { variant: string }) {
  const [kind, notes] = variant.split(' ');
  return (
    <div className="document-buttons">
      {kind === 'purchase' && (
        <button type="button" className="button secondary compact" tabIndex={-1}>
          Print PO
        </button>
      )}
      {notes === 'true' && (
        <details>
          <summary>{kind === 'purchase' ? 'Goods Received Notes' : 'Delivery Notes'}</summary>
        </details>
      )}
    </div>
  );
}

const ordersSizer = keptForList((groups: OrderGroup[], documents: DocumentRow[], names: Lookups): SizerCell[] => {
  const firsts = groups.flatMap((group) => (group.lines[0] === undefined ? [] : [group.lines[0]]));
  const strong = (text: string) => <strong>{text}</strong>;
  return [
    { texts: widestTexts(firsts.map((first) => groupReference(first, documents))), render: strong },
    { texts: widestTexts(firsts.map((first) => (first.kind === 'purchase' ? 'Purchase' : 'Sale'))) },
    { texts: widestTexts(firsts.map((first) => first.partner)) },
    { texts: widestTexts(firsts.map((first) => names.locationName(first.location))) },
    { texts: widestTexts(groups.flatMap((group) => group.lines.map((line) => lineText(line, names)))), render: (text: string) => <span>{text}</span> },
  ];
});

// A row of its own: a row found by its reference holds no second set of
// document buttons.
const documentSizer = keptForList((groups: OrderGroup[]): SizerCell[] => {
  const empty = { texts: [] };
  return [empty, empty, empty, empty, empty, { texts: documentVariants(groups), render: (variant: string) => <DocumentVariant variant={variant} /> }];
});

export const OrdersPanel = memo(function OrdersPanel({ documents, fulfillments, groups, names, printError, onPrint }: OrdersPanelProps) {
  const sizer = ordersSizer(groups, documents, names);
  const keyOf = useCallback((index: number) => groups[index]?.key ?? '', [groups]);
  const kindOf = useCallback((index: number) => (groups[index] ? orderKind(groups[index]) : ''), [groups]);
  const rows = useWindowedRows(groups.length, ORDER_ROW_HEIGHT, { keyOf, kindOf });
  const textsOf = useCallback(
    (index: number) => {
      const group = groups[index];
      const first = group?.lines[0];
      if (group === undefined || first === undefined) return [];
      const lines = group.lines.map((line) => lineText(line, names));
      return [groupReference(first, documents), first.kind === 'purchase' ? 'Purchase' : 'Sale', first.partner, names.locationName(first.location), ...lines];
    },
    [groups, documents, names],
  );
  const pinDocuments = usePinnedActions();
  return (
    <section className="panel windowed">
      <div className="panel-head">
        <h2>Purchase and sales orders</h2>
      </div>
      <AlertLine text={printError} className="page-error" />
      <div className="table-wrap" ref={pinDocuments}>
        <WindowedTable
          rows={rows}
          count={groups.length}
          head={
            <tr aria-rowindex={1}>
              <th>Reference</th>
              <th>Type</th>
              <th>Partner</th>
              <th>Location</th>
              <th>Lines</th>
              <th>Documents</th>
            </tr>
          }
          sizers={groups.length > 0 ? [sizer, documentSizer(groups)] : []}
          span={6}
          row={(index) => {
            const group = groups[index];
            const first = group?.lines[0];
            if (group === undefined || first === undefined) return null;
            return (
              <tr key={group.key} aria-rowindex={index + 2}>
                <td>
                  <strong>{groupReference(first, documents)}</strong>
                </td>
                <td>{first.kind === 'purchase' ? 'Purchase' : 'Sale'}</td>
                <td>{first.partner}</td>
                <td>{names.locationName(first.location)}</td>
                <td className="order-lines-cell">
                  {group.lines.map((line) => (
                    <span key={line.id}>{lineText(line, names)}</span>
                  ))}
                </td>
                <td>
                  <DocumentButtons group={group} fulfillments={fulfillments} onPrint={onPrint} />
                </td>
              </tr>
            );
          }}
        />
        <FindableRows rows={rows} textsOf={textsOf} />
      </div>
      {groups.length === 0 && <p className="hint">No orders recorded.</p>}
    </section>
  );
});

function DocumentButtons({ group, fulfillments, onPrint }: { group: OrderGroup; fulfillments: FulfillmentRow[]; onPrint: PrintRequest }) {
  const first = group.lines[0];
  if (first === undefined) return null;
  const purchase = first.kind === 'purchase';
  const batches = fulfillmentBatches(group, fulfillments);
  const historical = historicalLines(group, fulfillments);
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

// A count's cells as its row draws them.
function countCells({ created_at, reference, location, product, expected, counted }: OperationsSnapshot['counts'][number], names: Lookups): (string | number)[] {
  return [created_at, reference, names.locationName(location), names.productCode(product), expected, counted, counted - expected];
}

const countsSizer = keptForList((counts: OperationsSnapshot['counts'], names: Lookups): SizerCell[] => {
  const rows = counts.map((count) => countCells(count, names));
  return (rows[0] ?? []).map((_, at) => ({ texts: widestTexts(rows.map((cells) => String(cells[at]))) }));
});

export const CountsPanel = memo(function CountsPanel({ counts, names }: { counts: OperationsSnapshot['counts']; names: Lookups }) {
  const sizer = countsSizer(counts, names);
  const rows = useWindowedRows(counts.length, COUNT_ROW_HEIGHT);
  const textsOf = useCallback((index: number) => (counts[index] === undefined ? [] : countCells(counts[index], names)), [counts, names]);
  return (
    <section className="panel windowed">
      <div className="panel-head">
        <h2>Count reconciliation</h2>
      </div>
      <div className="table-wrap">
        <WindowedTable
          rows={rows}
          count={counts.length}
          head={
            <tr aria-rowindex={1}>
              <th>Date (UTC)</th>
              <th>Reference</th>
              <th>Location</th>
              <th>SKU</th>
              <th>Expected</th>
              <th>Counted</th>
              <th>Variance</th>
            </tr>
          }
          sizers={counts.length > 0 ? [sizer] : []}
          span={7}
          row={(index) => {
            const count = counts[index];
            if (count === undefined) return null;
            return (
              <tr key={index} aria-rowindex={index + 2}>
                {countCells(count, names).map((text, at) => (
                  <td key={at}>{text}</td>
                ))}
              </tr>
            );
          }}
        />
        <FindableRows rows={rows} textsOf={textsOf} />
      </div>
      {counts.length === 0 && <p className="hint">No counts recorded.</p>}
    </section>
  );
});
