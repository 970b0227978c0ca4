// The CSV reports of the workspace (products, stock ledger, warehouse
// balances), built from the page's snapshot as exact bytes: a byte-order
// mark, every field quoted, CR LF between records and none after the last.
// A field that a spreadsheet would read as a formula gets an apostrophe in
// front before its quotes are doubled; a plain number keeps none.
import { guardFormula } from './formulaGuard';
import { saveFile, type SaveOutcome } from './download';
import type { WorkspacePageName } from '../workspace';
import type { InventorySnapshot, ProductRow } from '../snapshot';

export type CsvValue = string | number;

export function csvField(value: CsvValue): string {
  // String() of a number is its shortest form that reads back the same.
  const text = guardFormula(typeof value === 'number' ? String(value) : value);
  return `"${text.replaceAll('"', '""')}"`;
}

export function csvText(header: string[], records: CsvValue[][]): string {
  const lines = [header, ...records].map((record) => record.map(csvField).join(','));
  return `\uFEFF${lines.join('\r\n')}`;
}

const PRODUCT_HEADER = ['SKU', 'Product', 'Category', 'Stock', 'Minimum', 'Unit', 'Barcode', 'Cost price', 'Selling price', 'Archived'];
const LEDGER_HEADER = ['Date', 'SKU', 'Product', 'Location', 'Quantity', 'Reason', 'Adjustment type'];
const BALANCE_HEADER = ['Location', 'SKU', 'On hand', 'Reserved', 'Available'];

export function productsCsv(products: ProductRow[]): string {
  return csvText(
    PRODUCT_HEADER,
    products.map((p) => [p.sku, p.name, p.category, p.quantity, p.minimum, p.unit, p.barcode, p.cost_price, p.selling_price, p.archived ? 'Yes' : 'No']),
  );
}

export function ledgerCsv(snapshot: InventorySnapshot): string {
  return csvText(
    LEDGER_HEADER,
    snapshot.movements.rows().map((m) => [m.created_at, m.sku, m.name, m.location, m.quantity, m.reason, m.adjustment_code ?? '']),
  );
}

export function balancesCsv(snapshot: InventorySnapshot): string {
  const locationNames = new Map(snapshot.operations.locations.map((location) => [location.id, location.name]));
  const skus = new Map(snapshot.products.map((product) => [product.id, product.sku]));
  return csvText(
    BALANCE_HEADER,
    snapshot.operations.balances.map((b) => [
      locationNames.get(b.location) ?? '',
      skus.get(b.product) ?? '',
      b.on_hand,
      b.reserved,
      b.on_hand - b.reserved,
    ]),
  );
}

export function exportFileName(page: WorkspacePageName): string {
  return `quarno-${page.toLowerCase().replaceAll(' ', '-')}.csv`;
}

// The report a page's export gives: balances for the Warehouse, the ledger
// for the Stock ledger, otherwise products (all of them, or those listed).
export function reportText(page: WorkspacePageName, snapshot: InventorySnapshot, listedProducts: ProductRow[], allProducts: boolean): string {
  if (page === 'Warehouse') return balancesCsv(snapshot);
  if (page === 'Stock ledger') return ledgerCsv(snapshot);
  return productsCsv(allProducts ? snapshot.products : listedProducts);
}

// Hands the report to the download handling under the file name.
export function downloadText(text: string, fileName: string): Promise<SaveOutcome> {
  return saveFile(new Blob([text], { type: 'text/csv;charset=utf-8' }), fileName);
}
