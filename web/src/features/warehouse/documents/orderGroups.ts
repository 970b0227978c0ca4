// Order lines gathered into orders: the lines of one document, or a single
// line without one, with their fulfilment batches and the units fulfilled
// outside any batch. Pure functions over the snapshot's lists.
import type { DocumentRow, FulfillmentRow, OrderRow } from '@/lib/snapshot';

export interface OrderGroup {
  key: string;
  // Ascending id.
  lines: OrderRow[];
}

export interface FulfillmentBatch {
  batch: number;
  // In snapshot order.
  rows: FulfillmentRow[];
}

export function groupKey(line: OrderRow): string {
  return line.document_id === null ? `line-${line.id}` : `document-${line.document_id}`;
}

export function isOpenLine(line: OrderRow): boolean {
  return !line.cancelled && line.fulfilled < line.ordered;
}

// Groups stand in the order the (newest-first) list first reaches them.
export function orderGroups(orders: OrderRow[]): OrderGroup[] {
  const groups = new Map<string, OrderRow[]>();
  for (const line of orders) {
    const key = groupKey(line);
    const lines = groups.get(key);
    if (lines) lines.push(line);
    else groups.set(key, [line]);
  }
  return Array.from(groups, ([key, lines]) => ({ key, lines: [...lines].sort((a, b) => a.id - b.id) }));
}

export function openGroups(groups: OrderGroup[]): OrderGroup[] {
  return groups
    .map((group) => ({ key: group.key, lines: group.lines.filter(isOpenLine) }))
    .filter((group) => group.lines.length > 0);
}

// A list's lookup, made on its first use and kept with it: the snapshot's
// lists do not change once drawn (a longer list of the same loading is made
// again), and a page of thousands of orders asks once per order.
function lookup<Row, Index>(cache: WeakMap<readonly Row[], { length: number; index: Index }>, list: readonly Row[], make: () => Index): Index {
  const kept = cache.get(list);
  if (kept && kept.length === list.length) return kept.index;
  const index = make();
  cache.set(list, { length: list.length, index });
  return index;
}

// Each id's first document, as a search from the start finds it.
const documentsById = new WeakMap<readonly DocumentRow[], { length: number; index: Map<number, DocumentRow> }>();

export function documentOf(line: OrderRow, documents: DocumentRow[]): DocumentRow | undefined {
  if (line.document_id === null) return undefined;
  const byId = lookup(documentsById, documents, () => {
    const index = new Map<number, DocumentRow>();
    for (const document of documents) if (!index.has(document.id)) index.set(document.id, document);
    return index;
  });
  return byId.get(line.document_id);
}

export function groupReference(line: OrderRow, documents: DocumentRow[]): string {
  return documentOf(line, documents)?.reference ?? line.reference;
}

// Each order line's fulfilment rows (their places in the list, ascending)
// and the units they hold.
interface FulfilmentIndex {
  places: Map<number, number[]>;
  units: Map<number, number>;
}
const fulfilmentsByLine = new WeakMap<readonly FulfillmentRow[], { length: number; index: FulfilmentIndex }>();

function fulfilmentIndex(fulfillments: readonly FulfillmentRow[]): FulfilmentIndex {
  return lookup(fulfilmentsByLine, fulfillments, () => {
    const index: FulfilmentIndex = { places: new Map(), units: new Map() };
    fulfillments.forEach((row, place) => {
      const places = index.places.get(row.order_id);
      if (places) places.push(place);
      else index.places.set(row.order_id, [place]);
      index.units.set(row.order_id, (index.units.get(row.order_id) ?? 0) + row.quantity);
    });
    return index;
  });
}

export function fulfillmentBatches(group: OrderGroup, fulfillments: FulfillmentRow[]): FulfillmentBatch[] {
  const { places } = fulfilmentIndex(fulfillments);
  const ids = new Set(group.lines.map((line) => line.id));
  const batches = new Map<number, FulfillmentRow[]>();
  for (const place of [...ids].flatMap((id) => places.get(id) ?? []).sort((a, b) => a - b)) {
    const row = fulfillments[place];
    if (row === undefined) continue;
    const rows = batches.get(row.batch);
    if (rows) rows.push(row);
    else batches.set(row.batch, [row]);
  }
  return Array.from(batches, ([batch, rows]) => ({ batch, rows }));
}

// Lines whose fulfilled units exceed what the batches hold, each as a copy
// whose `fulfilled` is that remainder.
export function historicalLines(group: OrderGroup, fulfillments: FulfillmentRow[]): OrderRow[] {
  const inBatches = fulfilmentIndex(fulfillments).units;
  return group.lines
    .map((line) => ({ ...line, fulfilled: line.fulfilled - (inBatches.get(line.id) ?? 0) }))
    .filter((line) => line.fulfilled > 0);
}
