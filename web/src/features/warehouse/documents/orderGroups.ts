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

export function documentOf(line: OrderRow, documents: DocumentRow[]): DocumentRow | undefined {
  return line.document_id === null ? undefined : documents.find((document) => document.id === line.document_id);
}

export function groupReference(line: OrderRow, documents: DocumentRow[]): string {
  return documentOf(line, documents)?.reference ?? line.reference;
}

export function fulfillmentBatches(group: OrderGroup, fulfillments: FulfillmentRow[]): FulfillmentBatch[] {
  const ids = new Set(group.lines.map((line) => line.id));
  const batches = new Map<number, FulfillmentRow[]>();
  for (const row of fulfillments) {
    if (!ids.has(row.order_id)) continue;
    const rows = batches.get(row.batch);
    if (rows) rows.push(row);
    else batches.set(row.batch, [row]);
  }
  return Array.from(batches, ([batch, rows]) => ({ batch, rows }));
}

// Lines whose fulfilled units exceed what the batches hold, each as a copy
// whose `fulfilled` is that remainder.
export function historicalLines(group: OrderGroup, fulfillments: FulfillmentRow[]): OrderRow[] {
  const inBatches = new Map<number, number>();
  for (const row of fulfillments) inBatches.set(row.order_id, (inBatches.get(row.order_id) ?? 0) + row.quantity);
  return group.lines
    .map((line) => ({ ...line, fulfilled: line.fulfilled - (inBatches.get(line.id) ?? 0) }))
    .filter((line) => line.fulfilled > 0);
}
