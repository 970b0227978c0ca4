// The page's own CSV reader for product catalogues and the mapping of its
// columns onto import rows, plus the template offered for download. Pure
// functions; every failure is thrown as an Error carrying the message the
// dialog shows, and the first failure ends the whole reading.
import { dropFormulaGuard } from '@/lib/files';
import { CSV_ROW_LIMIT } from '@/lib/api';
import { exactNumber } from '@/lib/workspace';
import type { ImportProductRow } from '@/lib/snapshot';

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

export const NOT_UTF8 = 'This file is not UTF-8 text. Save it again as "CSV UTF-8" and choose it again.';

const separatorFailure = (name: string) =>
  new Error(`This file separates its columns with ${name}. Save it with commas as the separator and choose it again.`);

// The file's bytes as text. Anything but UTF-8 is refused rather than read
// with replacement characters, which would store every accented letter as
// U+FFFD. UTF-16 is refused by its byte-order mark, or without one by the
// NUL bytes that its ASCII letters carry (valid UTF-8, but never text).
export function catalogueText(bytes: Uint8Array): string {
  const utf16Mark = (bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff);
  if (utf16Mark) throw new Error(NOT_UTF8);
  let text: string;
  try {
    // The byte-order mark stays in the text; the reader drops it.
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new Error(NOT_UTF8);
  }
  if (text.includes('\0')) throw new Error(NOT_UTF8);
  return text;
}

// A header row without a comma cannot name two columns; when it holds a
// semicolon or a TAB the file was saved with that separator instead, and
// the message says so rather than what the comma reader trips over. The
// header row is the first row that the reader would keep.
function checkSeparator(text: string): void {
  let header = '';
  let inQuotes = false;
  for (let index = 0; index < text.length; index += 1) {
    const character = text[index];
    if (character === '"') inQuotes = !inQuotes;
    else if (!inQuotes && (character === '\n' || character === '\r')) {
      if (/[^\s,]/.test(header)) break;
      header = '';
    } else header += character;
  }
  const separator = header.includes(',') ? -1 : header.search(/[;\t]/);
  if (separator >= 0) throw separatorFailure(header[separator] === ';' ? 'semicolons' : 'tabs');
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
    const character = text.charAt(index);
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
// "1,000" or "$5" are not numbers. A price keeps the decimal written, as the
// product dialog does: one with more digits than it can hold is refused
// rather than imported as another price.
function readNumber(cell: string, whole: boolean): number | null {
  const value = cell === '' ? 0 : whole ? Number(cell) : exactNumber(cell);
  if (value === null || !Number.isFinite(value) || value < 0) return null;
  if (whole && (!Number.isInteger(value) || value > STOCK_LIMIT)) return null;
  return value;
}

export function csvToImportRows(text: string): ImportProductRow[] {
  checkSeparator(text);
  const records = parseCsv(text);
  const header = records[0];
  if (header === undefined || records.length < 2) return [];
  if (records.length > CSV_ROW_LIMIT + 1) throw new Error('Import is limited to 5,000 products per CSV.');
  const columns = findColumns(header);
  if (columns.name === undefined || columns.sku === undefined) {
    throw new Error('CSV must include "name" and "sku" header columns.');
  }
  // A report of this page's own exports carries the formula guard.
  const cellOf = (record: string[], field: ImportField) => {
    const index = columns[field];
    return index === undefined ? '' : dropFormulaGuard(record[index] ?? '');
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
