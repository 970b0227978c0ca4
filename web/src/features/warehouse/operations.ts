// The rules under the warehouse operations: the scan lookup, the balance a
// count expects, the sign of an adjustment and the lines of a fulfilment.
// Pure functions.
import { WidestTexts } from '@/components/SizerRow';
import type { BalanceRow, LocationRow, OrderRow, ProductRow } from '@/lib/snapshot';

export type OperationKey =
  | 'location' | 'receive' | 'issue' | 'transfer' | 'adjust' | 'count' | 'purchase' | 'sale' | 'fulfill' | 'cancel';

export const ADJUSTMENT_REASONS = ['Damaged', 'Lost / Shrinkage', 'Expired', 'Write-off', 'Found / Surplus', 'Other'] as const;
export type AdjustmentReason = (typeof ADJUSTMENT_REASONS)[number];

export const MAX_ORDER_LINES = 200;
export const NO_MATCH = 'No active product matches that barcode or SKU.';
export const MANY_MATCHES = 'More than one product matches this code. Select the product or update its barcode.';

// Active products whose barcode or SKU equals the code, case and
// surrounding blanks aside; a product matching both ways counts once.
export function scanMatches(code: string, activeProducts: ProductRow[]): ProductRow[] | null {
  const wanted = code.trim().toLowerCase();
  if (wanted === '') return null;
  return activeProducts.filter((product) => product.barcode.toLowerCase() === wanted || product.sku.toLowerCase() === wanted);
}

export function onHand(balances: readonly BalanceRow[], product: number, location: number): number {
  return balances.find((balance) => balance.product === product && balance.location === location)?.on_hand ?? 0;
}

// A stock adjustment adds units only for a surplus or a chosen increase.
export function adjustmentQuantity(reason: AdjustmentReason, direction: string, units: number): number {
  const increase = reason === 'Found / Surplus' || (reason === 'Other' && direction === 'increase');
  return increase ? units : -units;
}

// Lines of the shown order, ascending id, with their entered quantities
// (an empty field is 0); `expected` comes from the newest snapshot.
export function fulfilmentLines(lines: readonly OrderRow[], quantityOf: (id: number) => string) {
  return [...lines]
    .sort((a, b) => a.id - b.id)
    .map((line) => ({ id: line.id, quantity: Number(quantityOf(line.id) || 0), expected: line.fulfilled }))
    .filter((line) => line.quantity > 0);
}

// The rows of the stock-by-location table: each location in its order with
// its balances in theirs, or with one row without a balance when it holds
// none. Balances of a location not listed are not shown. One pass over the
// balances, however many locations there are.
export interface StockRow {
  location: LocationRow;
  balance: BalanceRow | null;
}

export function stockRows(locations: readonly LocationRow[], balances: readonly BalanceRow[]): StockRow[] {
  const held = new Map<number, BalanceRow[]>();
  for (const balance of balances) {
    const list = held.get(balance.location);
    if (list) list.push(balance);
    else held.set(balance.location, [balance]);
  }
  // Plain loops: a large workspace has over a hundred thousand balances,
  // laid out again at every snapshot.
  const rows: StockRow[] = [];
  for (const location of locations) {
    const list = held.get(location.id);
    if (list === undefined) rows.push({ location, balance: null });
    else for (const balance of list) rows.push({ location, balance });
  }
  return rows;
}

// A stock row's key across snapshots, by which its measured height follows
// it: a number where the ids allow one, found among a hundred thousand
// rows many times faster than a text, else a text. Numbers of the two
// kinds never meet: a location's row without a balance is below 0, a
// balance's row at 2^32 and above.
export function stockRowKey(row: StockRow | undefined): string | number {
  if (row === undefined) return '';
  const { location, balance } = row;
  const small = Number.isSafeInteger(location.id) && location.id > 0 && location.id < 2 ** 20;
  if (balance === null) return small ? -location.id : `empty-${location.id}`;
  const product = balance.product;
  if (small && Number.isSafeInteger(product) && product > 0 && product < 2 ** 32) return location.id * 2 ** 32 + product;
  return `${location.id}-${product}`;
}

// What sets the widths of the stock table's columns with every row drawn:
// the widest texts of each column (as widestTexts keeps them), and whether
// a row without a balance spans the four columns after its location. One
// pass over the rows with no set of their texts: a large workspace has
// over a hundred thousand balances, and a quantity's text is made only
// when it is among the widest.
export function stockColumnTexts(rows: readonly StockRow[], productCode: (id: number) => string): { columns: string[][]; spanning: boolean } {
  const columns = [new WidestTexts(), new WidestTexts(), new WidestTexts(), new WidestTexts(), new WidestTexts()] as const;
  let spanning = false;
  // A location's rows stand together: its name is taken once for them (a
  // name taken again would change nothing).
  let named: LocationRow | null = null;
  for (const { location, balance } of rows) {
    if (location !== named) columns[0].add(location.name);
    named = location;
    if (balance === null) {
      spanning = true;
      continue;
    }
    columns[1].add(productCode(balance.product));
    columns[2].addNumber(balance.on_hand);
    columns[3].addNumber(balance.reserved);
    columns[4].addNumber(balance.on_hand - balance.reserved);
  }
  return { columns: columns.map((column) => column.kept), spanning };
}
