// The rules under the warehouse operations: the scan lookup, the balance a
// count expects, the sign of an adjustment and the lines of a fulfilment.
// Pure functions.
import type { BalanceRow, OrderRow, ProductRow } from '@/lib/snapshot';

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
