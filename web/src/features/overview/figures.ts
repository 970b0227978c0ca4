// The Overview's figures, computed from one snapshot alone: stock totals
// after reservations, the replenishment list, values, order documents and
// the order pipeline, per-location sums, and the daily movement pulse by
// local calendar day.
import type { MovementLedger, BalanceRow, LocationRow, OperationsSnapshot, OrderKind, OrderRow, ProductRow } from '@/lib/snapshot';

export interface ProductFigures {
  product: ProductRow;
  reserved: number;
  incoming: number;
  available: number;
  suggested: number;
}

export interface PipelineFigures {
  lines: number;
  ordered: number;
  fulfilled: number;
  outstanding: number;
  percent: number;
}

export interface OverviewFigures {
  activeCount: number;
  onHand: number;
  reserved: number;
  available: number;
  incoming: number;
  unavailable: number;
  low: number;
  healthy: number;
  attention: ProductFigures[];
  valueAtCost: number;
  retailValue: number;
  reorderCost: number;
  openSalesOrders: number;
  openPurchaseOrders: number;
  pipeline: Record<OrderKind, PipelineFigures>;
}

// Halves go up: 2.5 gives 3.
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

function isOpen(order: OrderRow): boolean {
  return !order.cancelled && order.fulfilled < order.ordered;
}

function addTo(map: Map<number, number>, key: number, amount: number): void {
  map.set(key, (map.get(key) ?? 0) + amount);
}

// Lines that share an order document count once; a line without one
// counts by itself.
function documentCount(lines: OrderRow[]): number {
  const documents = new Set<number>();
  let loose = 0;
  for (const line of lines) {
    if (line.document_id === null) loose += 1;
    else documents.add(line.document_id);
  }
  return documents.size + loose;
}

function pipeline(lines: OrderRow[]): PipelineFigures {
  let ordered = 0;
  let fulfilled = 0;
  for (const line of lines) {
    ordered += line.ordered;
    fulfilled += line.fulfilled;
  }
  return {
    lines: lines.length,
    ordered,
    fulfilled,
    outstanding: ordered - fulfilled,
    percent: ordered > 0 ? roundHalfUp((fulfilled * 100) / ordered) : 0,
  };
}

export function overviewFigures(products: ProductRow[], operations: Pick<OperationsSnapshot, 'balances' | 'orders'>): OverviewFigures {
  const open = operations.orders.filter(isOpen);
  const openPurchases = open.filter((line) => line.kind === 'purchase');
  const openSales = open.filter((line) => line.kind === 'sale');
  const reservedBy = new Map<number, number>();
  for (const balance of operations.balances) addTo(reservedBy, balance.product, balance.reserved);
  const incomingBy = new Map<number, number>();
  for (const line of openPurchases) addTo(incomingBy, line.product, line.ordered - line.fulfilled);

  const rows: ProductFigures[] = [];
  let valueAtCost = 0;
  let retailValue = 0;
  for (const product of products) {
    valueAtCost += product.quantity * product.cost_price;
    retailValue += product.quantity * product.selling_price;
    if (product.archived) continue;
    const reserved = reservedBy.get(product.id) ?? 0;
    const incoming = incomingBy.get(product.id) ?? 0;
    const available = product.quantity - reserved;
    rows.push({ product, reserved, incoming, available, suggested: Math.max(0, product.minimum - available - incoming) });
  }

  let onHand = 0;
  let reserved = 0;
  let incoming = 0;
  let unavailable = 0;
  let low = 0;
  for (const row of rows) {
    onHand += row.product.quantity;
    reserved += row.reserved;
    incoming += row.incoming;
    if (row.available <= 0) unavailable += 1;
    else if (row.available <= row.product.minimum) low += 1;
  }
  // The sort is stable, so equal products keep the snapshot order.
  const attention = rows
    .filter((row) => row.available <= row.product.minimum)
    .sort((a, b) => a.available - b.available || b.suggested - a.suggested);
  const reorderCost = attention.reduce((sum, row) => sum + row.suggested * row.product.cost_price, 0);

  return {
    activeCount: rows.length,
    onHand,
    reserved,
    available: onHand - reserved,
    incoming,
    unavailable,
    low,
    healthy: rows.length - unavailable - low,
    attention,
    valueAtCost,
    retailValue,
    reorderCost,
    openSalesOrders: documentCount(openSales),
    openPurchaseOrders: documentCount(openPurchases),
    pipeline: { purchase: pipeline(openPurchases), sale: pipeline(openSales) },
  };
}

export interface PulseDay {
  // Local midnight of the day.
  day: Date;
  in: number;
  out: number;
}

// Local midnight of each of the N calendar days ending on `now`'s day.
function dayStarts(days: number, now: Date): Date[] {
  const starts: Date[] = [];
  for (let i = 0; i < days; i += 1) starts.push(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1 - i)));
  return starts;
}

// A pulse, and until when it holds: at any later moment before `until`
// whose days start where these do, no movement comes into or leaves the
// days, so the same figures come out without reading the movements again
// (a refresh that brings the same snapshot, say).
export interface PulseReading {
  days: PulseDay[];
  // The earliest time of a movement later than the moment read.
  until: number;
}

// N local calendar days ending today, oldest first. Days are stepped by the
// calendar, not by 24 hours, so a daylight-saving change moves no movement
// into the wrong day. Movements later than `now` are left out. A movement
// belongs to the last day that starts at or before it: the days are
// consecutive, so that is its local calendar day; one pass over the
// movements, with no date built per movement.
export function movementPulseReading(movements: MovementLedger, days: number, now: Date): PulseReading {
  const buckets: PulseDay[] = dayStarts(days, now).map((day) => ({ day, in: 0, out: 0 }));
  const starts = buckets.map((bucket) => bucket.day.getTime());
  const first = starts[0] ?? Infinity;
  const end = now.getTime();
  let until = Infinity;
  // Movements of one moment come together (a batch, an import), so the
  // last time read is kept with its day.
  let lastTime = NaN;
  let lastBucket = -1;
  for (let at = 0; at < movements.length; at += 1) {
    const time = movements.time(at);
    let bucket = lastBucket;
    if (time !== lastTime) {
      bucket = -1;
      if (time >= first && time <= end) {
        bucket = starts.length - 1;
        while ((starts[bucket] ?? -Infinity) > time) bucket -= 1;
      } else if (time > end && time < until) {
        until = time;
      }
      lastTime = time;
      lastBucket = bucket;
    }
    const day = buckets[bucket];
    if (day === undefined) continue;
    const quantity = movements.quantity(at);
    if (quantity > 0) day.in += quantity;
    else day.out -= quantity;
  }
  return { days: buckets, until };
}

export function movementPulse(movements: MovementLedger, days: number, now: Date): PulseDay[] {
  return movementPulseReading(movements, days, now).days;
}

// Whether a reading of the same movements still gives the pulse at `now`.
export function pulseHolds(reading: PulseReading, now: Date): boolean {
  if (now.getTime() >= reading.until) return false;
  const starts = dayStarts(reading.days.length, now);
  return starts.every((start, at) => start.getTime() === reading.days[at]?.day.getTime());
}

// A reading with the movements it was made of.
export interface KeptPulse {
  movements: MovementLedger;
  reading: PulseReading;
}

// The pulse of `days` days at `now`: `kept` itself while it holds for the
// same movements (the same ledger object: a changed snapshot always brings
// a new one) and period, else a new reading.
export function keptPulse(kept: KeptPulse | null, movements: MovementLedger, days: number, now: Date): KeptPulse {
  if (kept !== null && kept.movements === movements && kept.reading.days.length === days && pulseHolds(kept.reading, now)) return kept;
  return { movements, reading: movementPulseReading(movements, days, now) };
}

export interface LocationFigures {
  location: LocationRow;
  onHand: number;
  reserved: number;
}

// Stock per location over all products, archived ones included, largest
// on-hand sum first; equal ones keep the snapshot order.
export function locationFigures(locations: LocationRow[], balances: BalanceRow[]): LocationFigures[] {
  const onHand = new Map<number, number>();
  const reserved = new Map<number, number>();
  for (const balance of balances) {
    addTo(onHand, balance.location, balance.on_hand);
    addTo(reserved, balance.location, balance.reserved);
  }
  return locations
    .map((location) => ({ location, onHand: onHand.get(location.id) ?? 0, reserved: reserved.get(location.id) ?? 0 }))
    .sort((a, b) => b.onHand - a.onHand);
}
