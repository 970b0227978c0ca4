// The page's own CSV reader for product catalogues and the mapping of its
// columns onto import rows, plus the template offered for download. Pure
// functions; every failure is thrown as an Error carrying the message the
// dialog shows, and the first failure ends the whole reading.
import type { ImportProductRow } from '@/lib/snapshot';

export const CSV_SIZE_LIMIT = 10 * 1024 * 1024;
export const CSV_ROW_LIMIT = 5000;
export const TEMPLATE_FILE_NAME = 'quarno-products-template.csv';
export const TEMPLATE_TYPE = 'text/csv;charset=utf-8';

const TEMPLATE_LINES = [
  'sku,name,category,unit,barcode,minimum,cost_price,selling_price,opening_stock',
  'SKU-101,Sample Arabica Beans,Beverages,kg,890100001012,10,8.50,14.99,25',
  'SKU-102,Paper Cups 12oz,Packaging,pack,890100001029,5,3.20,6.50,40',
];

export function templateCsv(): string {
  return TEMPLATE_LINES.join('\r\n');
}

const isBlank = (character: string) => character.trim() === '';

// Reads the text into records of trimmed fields. Records whose fields are
// all empty are dropped, and row numbers in messages count kept records.
export function parseCsv(input: string): string[][] {
  const text = (input.startsWith('\uFEFF') ? input.slice(1) : input).replace(/\r\n?/g, '\n');
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let inQuotes = false;
  let quoteClosed = false;

  const endField = () => {
    record.push(field.trim());
    field = '';
    quoteClosed = false;
  };
  const endRecord = () => {
    endField();
    if (record.some((cell) => cell !== '')) records.push(record);
    record = [];
  };
  const quoteFailure = () => new Error(`Check the quoted fields in CSV row ${records.length + 1}.`);

  for (let index = 0; index < text.length; index += 1) {
    const character = text[index];
    if (inQuotes) {
      if (character !== '"') field += character;
      else if (text[index + 1] === '"') {
        field += '"';
        index += 1;
      } else {
        inQuotes = false;
        quoteClosed = true;
      }
    } else if (character === ',') endField();
    else if (character === '\n') endRecord();
    else if (character === '"') {
      if (quoteClosed || !isBlank(field)) throw quoteFailure();
      inQuotes = true;
    } else if (quoteClosed && !isBlank(character)) throw quoteFailure();
    else field += character;
  }
  if (inQuotes) throw new Error('A quoted CSV field was left open.');
  endRecord();
  return records;
}

type ImportField = keyof ImportProductRow;

const ALIASES: Record<ImportField, string[]> = {
  name: ['name', 'product', 'productname'],
  sku: ['sku', 'code'],
  category: ['category', 'cat'],
  unit: ['unit', 'uom'],
  barcode: ['barcode', 'ean', 'upc'],
  minimum: ['minimum', 'min', 'minimumstock'],
  cost_price: ['cost', 'costprice', 'cost_price'],
  selling_price: ['selling', 'price', 'sellingprice', 'selling_price'],
  opening_stock: ['openingstock', 'opening_stock', 'stock', 'quantity', 'qty'],
};

const NUMBER_FIELDS = [
  { field: 'minimum', wording: 'minimum stock', whole: true },
  { field: 'cost_price', wording: 'cost price', whole: false },
  { field: 'selling_price', wording: 'selling price', whole: false },
  { field: 'opening_stock', wording: 'opening stock', whole: true },
] as const;

const STOCK_LIMIT = 1_000_000_000;

function normaliseHeader(cell: string): string {
  return cell.toLowerCase().replace(/[^a-z0-9_]/g, '');
}

function findColumns(header: string[]): Partial<Record<ImportField, number>> {
  const normalised = header.map(normaliseHeader);
  const columns: Partial<Record<ImportField, number>> = {};
  for (const field of Object.keys(ALIASES) as ImportField[]) {
    const index = normalised.findIndex((cell) => ALIASES[field].includes(cell));
    if (index >= 0) columns[field] = index;
  }
  return columns;
}

// Text to number as the script reads it: "1e3" is 1000, "0x10" is 16, and
// "1,000" or "$5" are not numbers.
function readNumber(cell: string, whole: boolean): number | null {
  const value = cell === '' ? 0 : Number(cell);
  if (!Number.isFinite(value) || value < 0) return null;
  if (whole && (!Number.isInteger(value) || value > STOCK_LIMIT)) return null;
  return value;
}

export function csvToImportRows(text: string): ImportProductRow[] {
  const records = parseCsv(text);
  if (records.length < 2) return [];
  if (records.length > CSV_ROW_LIMIT + 1) throw new Error('Import is limited to 5,000 products per CSV.');
  const columns = findColumns(records[0]);
  if (columns.name === undefined || columns.sku === undefined) {
    throw new Error('CSV must include "name" and "sku" header columns.');
  }
  const cellOf = (record: string[], field: ImportField) => {
    const index = columns[field];
    return index === undefined ? '' : (record[index] ?? '');
  };
  return records.slice(1).map((record, position) => {
    const row = position + 2;
    const name = cellOf(record, 'name');
    const sku = cellOf(record, 'sku');
    if (name === '' || sku === '') throw new Error(`Name and SKU are required in CSV row ${row}.`);
    const numbers = {} as Record<(typeof NUMBER_FIELDS)[number]['field'], number>;
    for (const { field, wording, whole } of NUMBER_FIELDS) {
      const value = readNumber(cellOf(record, field), whole);
      if (value === null) throw new Error(`Invalid ${wording} in CSV row ${row}.`);
      numbers[field] = value;
    }
    return {
      name,
      sku,
      category: cellOf(record, 'category'),
      barcode: cellOf(record, 'barcode'),
      unit: cellOf(record, 'unit') || 'pcs',
      ...numbers,
    };
  });
}
