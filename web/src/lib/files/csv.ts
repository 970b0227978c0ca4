// The CSV reports of the workspace (products, stock ledger, warehouse
// balances), built from the page's snapshot as exact bytes: a byte-order
// mark, every field quoted, CR LF between records and none after the last.
// A field that a spreadsheet would read as a formula gets an apostrophe in
// front before its quotes are doubled; a plain number keeps none.
import { guardFormula } from './formulaGuard';
import { saveFile, type SaveOutcome } from './download';
import { nextTask, type Pause, type WorkspacePageName } from '../workspace';
import type { InventorySnapshot, ProductRow } from '../snapshot';

export type CsvValue = string | number;

export function csvField(value: CsvValue): string {
  // String() of a number is its shortest form that reads back the same.
  const text = guardFormula(typeof value === 'number' ? String(value) : value);
  return `"${text.replaceAll('"', '""')}"`;
}

const csvLine = (record: CsvValue[]) => record.map(csvField).join(',');

export function csvText(header: string[], records: CsvValue[][]): string {
  return `\uFEFF${[header, ...records].map(csvLine).join('\r\n')}`;
}

// Records `start` to `end` (exclusive) of a report.
type RecordsBetween = (start: number, end: number) => CsvValue[][];

const SLICE_RECORDS = 5000;

// The same text as csvText of all `count` records, made a slice of records
// at a time with the page's turn (`pause`) between slices: the stock
// ledger's 200,000 movements held the page for about 0.9 s as one piece.
async function csvTextInTurns(header: string[], count: number, records: RecordsBetween, pause: Pause): Promise<string> {
  const lines = [csvLine(header)];
  for (let start = 0; start < count; start += SLICE_RECORDS) {
    if (start > 0) await pause();
    for (const record of records(start, Math.min(count, start + SLICE_RECORDS))) lines.push(csvLine(record));
  }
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

export function ledgerCsv({ movements }: InventorySnapshot, pause: Pause = nextTask): Promise<string> {
  const records: RecordsBetween = (start, end) =>
    movements.slice(start, end).map((m) => [m.created_at, m.sku, m.name, m.location, m.quantity, m.reason, m.adjustment_code ?? '']);
  return csvTextInTurns(LEDGER_HEADER, movements.length, records, pause);
}

export function balancesCsv(snapshot: InventorySnapshot, pause: Pause = nextTask): Promise<string> {
  const locationNames = new Map(snapshot.operations.locations.map((location) => [location.id, location.name]));
  const skus = new Map(snapshot.products.map((product) => [product.id, product.sku]));
  const { balances } = snapshot.operations;
  const records: RecordsBetween = (start, end) =>
    balances.slice(start, end).map((b) => [locationNames.get(b.location) ?? '', skus.get(b.product) ?? '', b.on_hand, b.reserved, b.on_hand - b.reserved]);
  return csvTextInTurns(BALANCE_HEADER, balances.length, records, pause);
}

export function exportFileName(page: WorkspacePageName): string {
  return `quarno-${page.toLowerCase().replaceAll(' ', '-')}.csv`;
}

// The report a page's export gives: balances for the Warehouse, the ledger
// for the Stock ledger, otherwise products (all of them, or those listed).
// The two long ones are made in slices, with `pause` between them.
export function reportText(
  page: WorkspacePageName,
  snapshot: InventorySnapshot,
  listedProducts: ProductRow[],
  allProducts: boolean,
  pause: Pause = nextTask,
): Promise<string> {
  if (page === 'Warehouse') return balancesCsv(snapshot, pause);
  if (page === 'Stock ledger') return ledgerCsv(snapshot, pause);
  return Promise.resolve(productsCsv(allProducts ? snapshot.products : listedProducts));
}

// Hands the report to the download handling under the file name.
export function downloadText(text: string, fileName: string): Promise<SaveOutcome> {
  return saveFile(new Blob([text], { type: 'text/csv;charset=utf-8' }), fileName);
}
