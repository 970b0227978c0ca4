import { describe, expect, it } from 'vitest';
import { productsCsv } from '@/lib/files';
import { CSV_ROW_LIMIT } from '@/lib/api';
import { catalogueText, csvToImportRows, NOT_UTF8, parseCsv, templateCsv } from './csv';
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

  it('keeps prices in fractions of a cent as written', () => {
    const rows = csvToImportRows('name,sku,cost,price\nA,a,0.0452,4.49e-7\nB,b,0.12345678901234568,0.00125');
    expect(rows.map((row) => [String(row.cost_price), String(row.selling_price)])).toEqual([
      ['0.0452', '4.49e-7'],
      ['0.12345678901234568', '0.00125'],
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
    ['name,sku,cost\nA,a,0.0452\nB,b,0.12345678901234567890', 'Invalid cost price in CSV row 3.'],
    ['name,sku,price\nA,a,1e-400', 'Invalid selling price in CSV row 2.'],
    ['name,sku\nA,a\nB,"b', 'A quoted CSV field was left open.'],
  ])('refuses %j', (text, message) => {
    expect(() => csvToImportRows(text)).toThrow(new Error(message));
  });

  it('accepts 5,000 data rows and refuses 5,001', () => {
    const rows = (count: number) => ['name,sku', ...Array.from({ length: count }, (_, index) => `P${index},S${index}`)].join('\n');
    expect(csvToImportRows(rows(CSV_ROW_LIMIT))).toHaveLength(CSV_ROW_LIMIT);
    expect(() => csvToImportRows(rows(CSV_ROW_LIMIT + 1))).toThrow(new Error('Import is limited to 5,000 products per CSV.'));
  });
});

describe('files from elsewhere', () => {
  it('reads a products report of the workspace back as the catalogue it came from', () => {
    const products = [
      { id: 1, name: '=Tea, "green"', sku: '+PLUS-2', category: '@Drinks', barcode: '-99', unit: '-box', minimum: 2, quantity: 7, cost_price: 1.5, selling_price: 3, archived: false },
      { id: 2, name: "it's '@home'", sku: '@AT-4', category: '\tTabbed', barcode: '', unit: 'pcs', minimum: 0, quantity: 0, cost_price: 0.125, selling_price: 12.5, archived: true },
      { id: 3, name: '-2', sku: '-7', category: '+1', barcode: '=1+1', unit: 'kg', minimum: 1000000000, quantity: 12, cost_price: 0, selling_price: 0.1, archived: false },
    ];
    expect(csvToImportRows(productsCsv(products))).toEqual(
      products.map((p) => ({ name: p.name, sku: p.sku, category: p.category, barcode: p.barcode, unit: p.unit, minimum: p.minimum, cost_price: p.cost_price, selling_price: p.selling_price, opening_stock: p.quantity })),
    );
  });

  it('takes off one apostrophe only where the guard could have put it, in every column', () => {
    const rows = csvToImportRows("name,sku,category,unit,barcode,cost,qty\n'=A,'-a,'x,''=y,' @z,'+2.5,'+7\n''-B,b'=,'@c,'\tu,'-,0,0");
    expect(rows.map(({ name, sku, category, unit, barcode }) => [name, sku, category, unit, barcode])).toEqual([
      ['=A', '-a', "'x", "''=y", "' @z"],
      ["''-B", "b'=", '@c', '\tu', '-'],
    ]);
    expect(rows[0]).toMatchObject({ cost_price: 2.5, opening_stock: 7 });
    expect(() => csvToImportRows("name,sku,qty\nA,a,'7")).toThrow(new Error('Invalid opening stock in CSV row 2.'));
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

// Bytes as other programs save them.
const utf8 = (text: string) => new TextEncoder().encode(text);
const latin1 = (text: string) => Uint8Array.from(text, (character) => character.charCodeAt(0));
const WINDOWS_1252: Record<string, number> = { '€': 0x80, '’': 0x92, '–': 0x96 };
const windows1252 = (text: string) => Uint8Array.from(text, (character) => WINDOWS_1252[character] ?? character.charCodeAt(0));
const utf16le = (text: string) => new Uint8Array(Buffer.from(text, 'utf16le'));
const utf16be = (text: string) => new Uint8Array(Buffer.from(text, 'utf16le').swap16());
const withMark = (mark: number[], bytes: Uint8Array) => Uint8Array.from([...mark, ...bytes]);

describe('catalogueText', () => {
  const catalogue = 'name,sku,category\r\nCafé crème,CAF-1,Größe\r\nZürich – 5 €,ZUR-1,Men’s\r\n';

  it.each([
    ['Windows-1252', windows1252(catalogue)],
    ['Latin-1', latin1('name,sku\r\nCafé crème,CAF-1\r\n')],
    ['UTF-16 LE with its mark', withMark([0xff, 0xfe], utf16le(catalogue))],
    ['UTF-16 BE with its mark', withMark([0xfe, 0xff], utf16be(catalogue))],
    ['UTF-16 LE without a mark', utf16le('name,sku\r\nTea,T-1\r\n')],
    ['UTF-16 BE without a mark', utf16be('name,sku\r\nTea,T-1\r\n')],
    ['UTF-8 cut inside a letter', Uint8Array.from([...utf8('name,sku\nCaf'), 0xc3])],
  ])('refuses %s', (_title, bytes) => {
    expect(() => catalogueText(bytes)).toThrow(new Error(NOT_UTF8));
  });

  it('reads UTF-8 with or without a byte-order mark exactly as before', () => {
    const expected = [{ name: 'Café crème', sku: 'CAF-1', category: 'Größe', barcode: '', unit: 'pcs', minimum: 0, cost_price: 0, selling_price: 0, opening_stock: 0 }];
    for (const bytes of [utf8(catalogue), withMark([0xef, 0xbb, 0xbf], utf8(catalogue))]) {
      const rows = csvToImportRows(catalogueText(bytes));
      expect(rows.slice(0, 1)).toEqual(expected);
      expect(rows[1]).toMatchObject({ name: 'Zürich – 5 €', category: 'Men’s' });
    }
    expect(catalogueText(withMark([0xef, 0xbb, 0xbf], utf8('a')))).toBe('\uFEFFa');
  });
});

describe('separator refusal', () => {
  const semicolons = 'This file separates its columns with semicolons. Save it with commas as the separator and choose it again.';
  const tabs = 'This file separates its columns with tabs. Save it with commas as the separator and choose it again.';

  it.each([
    ['semicolons with decimal commas', 'sku;name;cost_price\r\nA-1;Tea;1,50\r\n', semicolons],
    ['semicolons with every field quoted', '"sku";"name"\r\n"A-1";"Tea; green"\r\n"B-2";"Cups"\r\n"C-3";"Say ""hi"""\r\n', semicolons],
    ['semicolons after a mark and blank lines', '\uFEFF\r\n  \r\n,,\r\nname;sku\r\nTea;T-1', semicolons],
    ['semicolons in a header alone', 'name;sku', semicolons],
    ['TABs', 'sku\tname\tcost_price\r\nA-1\tTea, green\t1.5\r\n', tabs],
    ['TABs with a quoted header', '"name"\t"sku"\nTea\tT-1', tabs],
    ['a TAB before a semicolon', 'name\tsku;x\nTea\tT-1', tabs],
  ])('names %s', (_title, text, message) => {
    expect(() => csvToImportRows(text)).toThrow(new Error(message));
  });

  it('reads a comma file with semicolons and TABs inside its fields as before', () => {
    const text = 'name,sku,"cat;egory",unit\r\n"Tea; green","T;1",a;b,box\tlarge\r\n"x\ny;z",X-1,,\r\n';
    expect(csvToImportRows(text)).toEqual([
      { name: 'Tea; green', sku: 'T;1', category: 'a;b', barcode: '', unit: 'box\tlarge', minimum: 0, cost_price: 0, selling_price: 0, opening_stock: 0 },
      { name: 'x\ny;z', sku: 'X-1', category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 0, selling_price: 0, opening_stock: 0 },
    ]);
  });

  it('leaves a header with a comma, or with no separator at all, to the reader', () => {
    expect(() => csvToImportRows('"name;sku",other\nTea,T-1')).toThrow(new Error('CSV must include "name" and "sku" header columns.'));
    // The header's first line has a semicolon and no comma, but it is inside quotes.
    expect(csvToImportRows('"na;\nme",sku\nTea,T-1')).toMatchObject([{ name: 'Tea', sku: 'T-1' }]);
    expect(() => csvToImportRows('name\nTea')).toThrow(new Error('CSV must include "name" and "sku" header columns.'));
  });
});
