// The Overview's figures against a plain reading of their rules: a row of
// figures for every active product, sums by map over every balance, lists
// filtered again for each figure. Seeded random workspaces with the rows
// that go wrong first: balances that reserve nothing, or -0, or reserve
// for an archived or unknown product, at an unknown or a repeated
// location; amounts with fractions (whose sums depend on the order they
// are added in); order lines of an unknown kind, cancelled or fulfilled.
import { describe, expect, it } from 'vitest';
import type { BalanceRow, LocationRow, OrderRow, ProductRow } from '@/lib/snapshot';
import { locationFigures, overviewFigures, roundHalfUp, type OverviewFigures, type PipelineFigures } from './figures';

function addTo(map: Map<number, number>, key: number, amount: number): void {
  map.set(key, (map.get(key) ?? 0) + amount);
}

function plainDocuments(lines: OrderRow[]): number {
  return new Set(lines.filter((line) => line.document_id !== null).map((line) => line.document_id)).size + lines.filter((line) => line.document_id === null).length;
}

function plainPipeline(lines: OrderRow[]): PipelineFigures {
  const ordered = lines.reduce((sum, line) => sum + line.ordered, 0);
  const fulfilled = lines.reduce((sum, line) => sum + line.fulfilled, 0);
  return { lines: lines.length, ordered, fulfilled, outstanding: ordered - fulfilled, percent: ordered > 0 ? roundHalfUp((fulfilled * 100) / ordered) : 0 };
}

function plainFigures(products: ProductRow[], balances: BalanceRow[], orders: OrderRow[]): OverviewFigures {
  const open = orders.filter((line) => !line.cancelled && line.fulfilled < line.ordered);
  const purchases = open.filter((line) => line.kind === 'purchase');
  const sales = open.filter((line) => line.kind === 'sale');
  const reservedBy = new Map<number, number>();
  for (const balance of balances) addTo(reservedBy, balance.product, balance.reserved);
  const incomingBy = new Map<number, number>();
  for (const line of purchases) addTo(incomingBy, line.product, line.ordered - line.fulfilled);
  const rows = products
    .filter((product) => !product.archived)
    .map((product) => {
      const reserved = reservedBy.get(product.id) ?? 0;
      const incoming = incomingBy.get(product.id) ?? 0;
      const available = product.quantity - reserved;
      return { product, reserved, incoming, available, suggested: Math.max(0, product.minimum - available - incoming) };
    });
  const sum = (values: number[]) => values.reduce((total, value) => total + value, 0);
  const onHand = sum(rows.map((row) => row.product.quantity));
  const reserved = sum(rows.map((row) => row.reserved));
  const unavailable = rows.filter((row) => row.available <= 0).length;
  const low = rows.filter((row) => row.available > 0 && row.available <= row.product.minimum).length;
  const attention = rows.filter((row) => row.available <= row.product.minimum).sort((a, b) => a.available - b.available || b.suggested - a.suggested);
  return {
    activeCount: rows.length,
    onHand,
    reserved,
    available: onHand - reserved,
    incoming: sum(rows.map((row) => row.incoming)),
    unavailable,
    low,
    healthy: rows.length - unavailable - low,
    attention,
    valueAtCost: sum(products.map((product) => product.quantity * product.cost_price)),
    retailValue: sum(products.map((product) => product.quantity * product.selling_price)),
    reorderCost: sum(attention.map((row) => row.suggested * row.product.cost_price)),
    openSalesOrders: plainDocuments(sales),
    openPurchaseOrders: plainDocuments(purchases),
    pipeline: { purchase: plainPipeline(purchases), sale: plainPipeline(sales) },
  };
}

function plainLocations(locations: LocationRow[], balances: BalanceRow[]) {
  return locations
    .map((location) => {
      const here = balances.filter((balance) => balance.location === location.id);
      return { location, onHand: here.reduce((sum, balance) => sum + balance.on_hand, 0), reserved: here.reduce((sum, balance) => sum + balance.reserved, 0) };
    })
    .sort((a, b) => b.onHand - a.onHand);
}

function workspace(seed: number) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T,>(choices: readonly T[]): T => choices[Math.floor(next() * choices.length)] as T;
  const amount = () => pick([0, 0, 0, -0, 1, 3, 0.1, 0.2, 0.7, 2.5, -4, 1e-9, 12]);
  const products: ProductRow[] = Array.from({ length: 60 }, (_, at) => ({
    id: at + 1,
    name: `P${at}`,
    sku: `S${at}`,
    category: '',
    barcode: '',
    unit: 'pcs',
    minimum: pick([0, 1, 2, 5, 0.5]),
    quantity: pick([0, 1, 2, 3, 7, 0.1, 0.3, -1]),
    cost_price: pick([0, 0.1, 1.25, 3.3]),
    selling_price: pick([0, 0.2, 2.5, 4.4]),
    archived: next() < 0.15,
  }));
  // Location 3 twice, and balances at 9, which is not listed.
  const locations: LocationRow[] = [1, 2, 3, 4, 3, 5].map((id, at) => ({ id, name: `L${at}` }));
  const balances: BalanceRow[] = Array.from({ length: 400 }, () => ({
    product: Math.floor(next() * 66) + 1,
    location: pick([1, 2, 3, 4, 5, 9]),
    on_hand: amount(),
    reserved: amount(),
  }));
  const orders: OrderRow[] = Array.from({ length: 120 }, (_, at) => ({
    id: at + 1,
    kind: pick(['purchase', 'sale', 'transfer']) as OrderRow['kind'],
    reference: `R${at}`,
    partner: '',
    product: Math.floor(next() * 66) + 1,
    location: 1,
    ordered: pick([1, 2, 5, 0.5]),
    fulfilled: pick([0, 0, 1, 2, 5]),
    cancelled: next() < 0.1,
    document_id: next() < 0.4 ? null : Math.floor(next() * 20),
    unit_price: null,
  }));
  return { products, locations, balances, orders };
}

describe('overview figures, against the plain reading of their rules', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('workspace %i', (seed) => {
    const { products, locations, balances, orders } = workspace(seed * 7919);
    const figures = overviewFigures(products, { balances, orders });
    const plain = plainFigures(products, balances, orders);
    // Object.is, member by member: a sum added in another order, or a -0
    // where the rules give 0, is a different figure.
    for (const key of Object.keys(plain) as (keyof OverviewFigures)[]) {
      if (typeof plain[key] === 'number') expect(Object.is(figures[key], plain[key]), `${key}: ${String(figures[key])} against ${String(plain[key])}`).toBe(true);
    }
    expect(figures).toEqual(plain);
    expect(figures.attention.map((row) => row.product)).toEqual(plain.attention.map((row) => row.product));
    const places = locationFigures(locations, balances);
    expect(places).toEqual(plainLocations(locations, balances));
    for (const [at, place] of plainLocations(locations, balances).entries()) {
      expect(Object.is(places[at]?.onHand, place.onHand) && Object.is(places[at]?.reserved, place.reserved), place.location.name).toBe(true);
    }
  });
});
