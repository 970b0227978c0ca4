import { describe, expect, it } from 'vitest';
import { productsCsv } from '@/features/workspace/csv';
import { csvToImportRows, parseCsv, templateCsv } from './csv';
import { spreadsheetCatalogue } from './catalogueFixture';

describe('parseCsv', () => {
  it.each([
    ['BOM dropped once, CR LF and lone CR become line ends', '\uFEFFa,b\r\nc,d\re,f', [['a', 'b'], ['c', 'd'], ['e', 'f']]],
    ['fields trimmed, quotes trimmed inside too', '  a  ,"  b  " , c', [['a', 'b', 'c']]],
    ['quoted commas, line breaks and doubled quotes', '"x, y","line\r\nnext","say ""hi"""', [['x, y', 'line\nnext', 'say "hi"']]],
    ['blank records and bare commas dropped', '\n,,\n a \n  ,  \n\n', [['a']]],
    ['a quote after blanks opens a quoted part', '   "q"', [['q']]],
    ['blanks after a closing quote are fine', '"q"   ,z', [['q', 'z']]],
    ['empty quoted field keeps the record only with other text', '"",x\n""', [['', 'x']]],
    ['no final line break needed', 'a', [['a']]],
  ])('%s', (_title, input, expected) => {
    expect(parseCsv(input)).toEqual(expected);
  });

  it.each([
    ['a quote inside an unquoted field', 'h\n\n,,\nab"c', 'Check the quoted fields in CSV row 2.'],
    ['text after a closing quote', 'h\n"a"b', 'Check the quoted fields in CSV row 2.'],
    ['a second opening quote after a closed one', '"a" "b"', 'Check the quoted fields in CSV row 1.'],
    ['a quote left open', 'h\n"abc', 'A quoted CSV field was left open.'],
  ])('fails on %s', (_title, input, message) => {
    expect(() => parseCsv(input)).toThrow(new Error(message));
  });
});

describe('csvToImportRows', () => {
  it('reads the template back as the two sample rows', () => {
    const text = templateCsv();
    expect(text.split('\r\n')).toHaveLength(3);
    expect(text.endsWith('\n')).toBe(false);
    expect(text.charCodeAt(0)).not.toBe(0xfeff);
    expect(csvToImportRows(text)).toEqual([
      { name: 'Sample Arabica Beans', sku: 'SKU-101', category: 'Beverages', barcode: '890100001012', unit: 'kg', minimum: 10, cost_price: 8.5, selling_price: 14.99, opening_stock: 25 },
      { name: 'Paper Cups 12oz', sku: 'SKU-102', category: 'Packaging', barcode: '890100001029', unit: 'pack', minimum: 5, cost_price: 3.2, selling_price: 6.5, opening_stock: 40 },
    ]);
  });

  it('maps header aliases, the leftmost column winning, and ignores the rest', () => {
    const rows = csvToImportRows('Product Name,Code,UoM,EAN-13,EAN,Min,Cost Price,Price,Selling Price,Qty,Cat\nTea,T-1,box,111,222,3,1.5,2,9,4,Drinks');
    expect(rows).toEqual([{ name: 'Tea', sku: 'T-1', unit: 'box', barcode: '222', minimum: 3, cost_price: 1.5, selling_price: 2, opening_stock: 4, category: 'Drinks' }]);
  });

  it('fills missing columns and cells with defaults, and reads numbers as the script does', () => {
    const rows = csvToImportRows('name,sku,unit,cost,stock\nA,a-1,,0x10,1e3\nB,b-1');
    expect(rows).toEqual([
      { name: 'A', sku: 'a-1', category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 16, selling_price: 0, opening_stock: 1000 },
      { name: 'B', sku: 'b-1', category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 0, selling_price: 0, opening_stock: 0 },
    ]);
  });

  it.each([
    ['', []],
    ['name,sku', []],
    ['\n\n , \n', []],
  ])('gives no rows for %j', (text, expected) => {
    expect(csvToImportRows(text)).toEqual(expected);
  });

  // Row numbers count kept records, the header being row 1.
  it.each([
    ['name,code\nA,', 'Name and SKU are required in CSV row 2.'],
    ['name,sku\n\nA,a\n,,\n ,b', 'Name and SKU are required in CSV row 3.'],
    ['title,sku\nA,a', 'CSV must include "name" and "sku" header columns.'],
    ['name,sku,opening_stock\nA,a,1\nB,b,2.5', 'Invalid opening stock in CSV row 3.'],
    ['name,sku,opening_stock\nA,a,1000000001', 'Invalid opening stock in CSV row 2.'],
    ['name,sku,minimum\nA,a,-1', 'Invalid minimum stock in CSV row 2.'],
    ['name,sku,cost\nA,a,-1', 'Invalid cost price in CSV row 2.'],
    ['name,sku,cost\nA,a,"1,000"', 'Invalid cost price in CSV row 2.'],
    ['name,sku,price\nA,a,$5', 'Invalid selling price in CSV row 2.'],
    ['name,sku,price\nA,a,Infinity', 'Invalid selling price in CSV row 2.'],
    ['name,sku\nA,a\nB,"b', 'A quoted CSV field was left open.'],
  ])('refuses %j', (text, message) => {
    expect(() => csvToImportRows(text)).toThrow(new Error(message));
  });

  it('accepts 5,000 data rows and refuses 5,001', () => {
    const rows = (count: number) => ['name,sku', ...Array.from({ length: count }, (_, index) => `P${index},S${index}`)].join('\n');
    expect(csvToImportRows(rows(5000))).toHaveLength(5000);
    expect(() => csvToImportRows(rows(5001))).toThrow(new Error('Import is limited to 5,000 products per CSV.'));
  });
});

describe('files from elsewhere', () => {
  it('reads a products report of the workspace back, keeping the formula guard apostrophe', () => {
    const report = productsCsv([
      { id: 1, name: '=Tea, "green"', sku: 'T-1', category: 'Drinks', barcode: '', unit: 'box', minimum: 2, quantity: 7, cost_price: 1.5, selling_price: 3, archived: false },
    ]);
    expect(csvToImportRows(report)).toEqual([
      { name: `'=Tea, "green"`, sku: 'T-1', category: 'Drinks', barcode: '', unit: 'box', minimum: 2, cost_price: 1.5, selling_price: 3, opening_stock: 7 },
    ]);
  });

  it('reads 5,000 rows written in the spreadsheet dialect (BOM, CR LF, quoted commas and line breaks)', () => {
    const text = spreadsheetCatalogue(5000);
    const rows = csvToImportRows(text);
    expect(rows).toHaveLength(5000);
    expect(rows[4999]).toEqual({
      name: 'Item 4999, "large"\nsecond line', sku: 'SKU-4999', category: 'Cat 9', barcode: '8900000004999', unit: 'pcs',
      minimum: 4, cost_price: 49.99, selling_price: 99.98, opening_stock: 4999,
    });
  });
});
