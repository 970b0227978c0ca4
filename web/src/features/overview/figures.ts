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

// What each product has reserved over its balances. A large workspace has
// a balance per product and location, and most reserve nothing: a zero
// leaves a sum as it was (no sum here is ever -0), so only the others are
// added, and a product with none reads as 0.
function reservedByProduct(balances: readonly BalanceRow[]): Map<number, number> {
  const sums = new Map<number, number>();
  for (const balance of balances) if (balance.reserved !== 0) addTo(sums, balance.product, balance.reserved);
  return sums;
}

// Once per snapshot, and what the page waits for before its first frame:
// one pass over each list, with a row of figures built only for the
// products that need attention. Sums are added in snapshot order, so every
// figure is the same number the plain reading of the rules gives.
export function overviewFigures(products: ProductRow[], operations: Pick<OperationsSnapshot, 'balances' | 'orders'>): OverviewFigures {
  const openPurchases: OrderRow[] = [];
  const openSales: OrderRow[] = [];
  for (const line of operations.orders) {
    if (!isOpen(line)) continue;
    if (line.kind === 'purchase') openPurchases.push(line);
    else if (line.kind === 'sale') openSales.push(line);
  }
  const reservedBy = reservedByProduct(operations.balances);
  const incomingBy = new Map<number, number>();
  for (const line of openPurchases) addTo(incomingBy, line.product, line.ordered - line.fulfilled);

  const attention: ProductFigures[] = [];
  let activeCount = 0;
  let valueAtCost = 0;
  let retailValue = 0;
  let onHand = 0;
  let reserved = 0;
  let incoming = 0;
  let unavailable = 0;
  let low = 0;
  for (const product of products) {
    valueAtCost += product.quantity * product.cost_price;
    retailValue += product.quantity * product.selling_price;
    if (product.archived) continue;
    const productReserved = reservedBy.get(product.id) ?? 0;
    const productIncoming = incomingBy.get(product.id) ?? 0;
    const available = product.quantity - productReserved;
    activeCount += 1;
    onHand += product.quantity;
    reserved += productReserved;
    incoming += productIncoming;
    if (available <= 0) unavailable += 1;
    else if (available <= product.minimum) low += 1;
    if (available <= product.minimum) {
      const suggested = Math.max(0, product.minimum - available - productIncoming);
      attention.push({ product, reserved: productReserved, incoming: productIncoming, available, suggested });
    }
  }
  // The sort is stable, so equal products keep the snapshot order.
  attention.sort((a, b) => a.available - b.available || b.suggested - a.suggested);
  let reorderCost = 0;
  for (const row of attention) reorderCost += row.suggested * row.product.cost_price;

  return {
    activeCount,
    onHand,
    reserved,
    available: onHand - reserved,
    incoming,
    unavailable,
    low,
    healthy: activeCount - unavailable - low,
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
// movements, with no date built per movement. Times and quantities are read
// from the ledger's lists, and by themselves only for the few movements
// kept as they came.
export function movementPulseReading(movements: MovementLedger, days: number, now: Date): PulseReading {
  const buckets: PulseDay[] = dayStarts(days, now).map((day) => ({ day, in: 0, out: 0 }));
  const starts = buckets.map((bucket) => bucket.day.getTime());
  const first = starts[0] ?? Infinity;
  const end = now.getTime();
  let until = Infinity;
  const { length, times, quantities, kept } = movements.amounts();
  let keptAt = 0;
  let nextKept = kept[0] ?? -1;
  // Movements of one moment come together (a batch, an import), so the
  // last time read is kept with its day.
  let lastTime = NaN;
  let lastBucket = -1;
  for (let at = 0; at < length; at += 1) {
    const isKept = at === nextKept;
    if (isKept) {
      keptAt += 1;
      nextKept = kept[keptAt] ?? -1;
    }
    const time = isKept ? movements.time(at) : (times[at] ?? NaN);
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
    // Most movements fall on no shown day: they are passed over before any
    // lookup, as reading a list at -1 is a slow lookup by name.
    if (bucket < 0) continue;
    const day = buckets[bucket];
    if (day === undefined) continue;
    const quantity = isKept ? movements.quantity(at) : (quantities[at] ?? NaN);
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
// on-hand sum first; equal ones keep the snapshot order. A workspace has a
// few locations and a balance per product and location: each balance is
// added into its location's slot, looked up once.
export function locationFigures(locations: LocationRow[], balances: BalanceRow[]): LocationFigures[] {
  const slots = new Map<number, number>();
  for (const location of locations) if (!slots.has(location.id)) slots.set(location.id, slots.size);
  const onHand: number[] = new Array<number>(slots.size).fill(0);
  const reserved: number[] = new Array<number>(slots.size).fill(0);
  for (const balance of balances) {
    const slot = slots.get(balance.location);
    if (slot === undefined) continue;
    onHand[slot] = (onHand[slot] ?? 0) + balance.on_hand;
    reserved[slot] = (reserved[slot] ?? 0) + balance.reserved;
  }
  return locations
    .map((location) => {
      const slot = slots.get(location.id) ?? 0;
      return { location, onHand: onHand[slot] ?? 0, reserved: reserved[slot] ?? 0 };
    })
    .sort((a, b) => b.onHand - a.onHand);
}
