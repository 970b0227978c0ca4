import { describe, expect, it } from 'vitest';
import { MovementLedger, emptySnapshot, type InventorySnapshot, type ProductRow } from '../snapshot';
import { csvField, csvText, exportFileName, ledgerCsv, productsCsv, balancesCsv, reportText } from './csv';

function product(id: number, fields: Partial<ProductRow>): ProductRow {
  return { id, name: 'P', sku: `S${id}`, category: '', barcode: '', unit: 'pcs', minimum: 0, quantity: 0, cost_price: 0, selling_price: 0, archived: false, ...fields };
}

function bytes(text: string): number[] {
  return [...new TextEncoder().encode(text)];
}

describe('csvField', () => {
  it.each<[string | number, string]>([
    ['plain', '"plain"'],
    ['', '""'],
    ['say "hi"', '"say ""hi"""'],
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1', '"+1"'],
    ['+1)', `"'+1)"`],
    ['@cmd', `"'@cmd"`],
    ['-dash', `"'-dash"`],
    ['\tTab', `"'\tTab"`],
    ['\rCR', `"'\rCR"`],
    ['\nLF', '"\nLF"'],
    [' blank', '" blank"'],
    ['-"x"', `"'-""x"""`],
    ['a=b', '"a=b"'],
    [-5, '"-5"'],
    [-2.5, '"-2.5"'],
    [-1e-7, `"'-1e-7"`],
    [12, '"12"'],
    [12.5, '"12.5"'],
    [0.1, '"0.1"'],
    [0.1 + 0.2, '"0.30000000000000004"'],
    [1e21, '"1e+21"'],
  ])('%j → %s', (value, expected) => {
    expect(csvField(value)).toBe(expected);
  });
});

describe('csv bytes', () => {
  it('starts with EF BB BF, separates records by CR LF and ends without a line break', () => {
    const text = csvText(['A', 'B'], [['1', 2], ['x\ny', 'z']]);
    const encoded = bytes(text);
    expect(encoded.slice(0, 3)).toEqual([0xef, 0xbb, 0xbf]);
    expect(text.slice(1)).toBe('"A","B"\r\n"1","2"\r\n"x\ny","z"');
    expect(encoded.slice(-1)).toEqual([0x22]);
  });

  it('an empty list still gives the mark and the header alone', () => {
    expect(productsCsv([])).toBe('\uFEFF"SKU","Product","Category","Stock","Minimum","Unit","Barcode","Cost price","Selling price","Archived"');
  });

  it('products: every column in order, archived as Yes/No', () => {
    const text = productsCsv([
      product(1, { sku: 'A-1', name: 'Tea "Gold"', category: 'Drinks', quantity: 1200, minimum: 5, barcode: '-99', cost_price: 3, selling_price: 2.5 }),
      product(2, { sku: 'B', name: 'Old', archived: true }),
    ]);
    expect(text.split('\r\n').slice(1)).toEqual([
      `"A-1","Tea ""Gold""","Drinks","1200","5","pcs","-99","3","2.5","No"`,
      '"B","Old","","0","0","pcs","","0","0","Yes"',
    ]);
  });

  it('ledger and balances keep the stored texts, signs and lookups', async () => {
    const snapshot: InventorySnapshot = emptySnapshot();
    snapshot.products = [product(7, { sku: 'SKU7' })];
    snapshot.movements = MovementLedger.fromRows([
      { id: 2, name: 'Tea', sku: 'SKU7', quantity: -5, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null },
      { id: 1, name: 'Tea', sku: 'SKU7', quantity: 8, reason: 'Count', created_at: '2026-01-01T00:00:00.000Z', location: 'Main', adjustment_code: 'DAMAGED' },
    ]);
    snapshot.operations.locations = [{ id: 3, name: 'Main' }];
    snapshot.operations.balances = [{ product: 7, location: 3, on_hand: 3, reserved: 5 }];
    expect((await ledgerCsv(snapshot)).split('\r\n').slice(1)).toEqual([
      `"2026-01-02T03:04:05.678Z","SKU7","Tea","Main","-5","Sale",""`,
      '"2026-01-01T00:00:00.000Z","SKU7","Tea","Main","8","Count","DAMAGED"',
    ]);
    expect(await balancesCsv(snapshot)).toBe(`\uFEFF"Location","SKU","On hand","Reserved","Available"\r\n"Main","SKU7","3","5","-2"`);
  });

  it("a page's report: the long ones made in slices with turns between them, every record once and in order", async () => {
    const snapshot: InventorySnapshot = emptySnapshot();
    snapshot.products = [product(7, { sku: 'SKU7' }), product(8, { sku: 'SKU8', archived: true })];
    // More movements and balances than one slice holds, and a last slice
    // that is not full.
    snapshot.movements = MovementLedger.fromRows(
      Array.from({ length: 12_001 }, (_, at) => ({
        id: 12_001 - at, name: 'Tea', sku: 'SKU7', quantity: at % 2 === 0 ? at : -at, reason: `R${at}`,
        created_at: new Date(Date.UTC(2026, 0, 1) + at * 1000).toISOString(), location: 'Main', adjustment_code: at % 3 === 0 ? 'DAMAGED' : null,
      })),
    );
    snapshot.operations.locations = [{ id: 3, name: 'Main' }];
    snapshot.operations.balances = Array.from({ length: 10_001 }, (_, at) => ({ product: 7 + (at % 2), location: 3, on_hand: at, reserved: at % 5 }));
    let turns = 0;
    const pause = async () => {
      turns += 1;
    };
    const ledger = (await reportText('Stock ledger', snapshot, [], false, pause)).split('\r\n');
    expect(turns).toBe(2);
    expect(ledger).toHaveLength(12_002);
    expect(ledger.slice(1).every((line, at) => line.includes(`"R${at}"`))).toBe(true);
    // The last record of a slice and the first of the next.
    expect(ledger.slice(5000, 5002)).toEqual([
      '"2026-01-01T01:23:19.000Z","SKU7","Tea","Main","-4999","R4999",""',
      '"2026-01-01T01:23:20.000Z","SKU7","Tea","Main","5000","R5000",""',
    ]);
    turns = 0;
    const balances = (await reportText('Warehouse', snapshot, [], false, pause)).split('\r\n');
    expect(turns).toBe(2);
    expect(balances).toHaveLength(10_002);
    expect(balances.slice(1).every((line, at) => line === `"Main","SKU${7 + (at % 2)}","${at}","${at % 5}","${at - (at % 5)}"`)).toBe(true);
    expect(await reportText('Overview', snapshot, [], false, pause)).toBe(productsCsv([]));
    expect(await reportText('Products', snapshot, [snapshot.products[0] as ProductRow], true, pause)).toBe(productsCsv(snapshot.products));
    expect(await reportText('Products', snapshot, [snapshot.products[0] as ProductRow], false, pause)).toBe(productsCsv([snapshot.products[0] as ProductRow]));
  });
});

describe('exportFileName', () => {
  it.each([
    ['Overview', 'quarno-overview.csv'],
    ['Products', 'quarno-products.csv'],
    ['Stock ledger', 'quarno-stock-ledger.csv'],
    ['Warehouse', 'quarno-warehouse.csv'],
  ] as const)('%s → %s', (page, name) => {
    expect(exportFileName(page)).toBe(name);
  });
});
