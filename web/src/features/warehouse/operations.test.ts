import { describe, expect, it } from 'vitest';
import { line, product } from '@/testing/fixtures';
import { WAREHOUSE_OPERATIONS } from './operationForms';
import { widestTexts } from '@/components/SizerRow';
import { MAX_ORDER_LINES, adjustmentQuantity, fulfilmentLines, onHand, scanMatches, stockColumnTexts, stockRowKey, stockRows } from './operations';
import type { BalanceRow } from '@/lib/snapshot';

describe('warehouse operations', () => {
  it('lists the ten operations in order', () => {
    expect(WAREHOUSE_OPERATIONS.map((operation) => operation.key)).toEqual(['location', 'receive', 'issue', 'transfer', 'adjust', 'count', 'purchase', 'sale', 'fulfill', 'cancel']);
    expect(MAX_ORDER_LINES).toBe(200);
  });

  const products = [product(1, { sku: 'TEA-1', barcode: '111' }), product(2, { sku: '111', barcode: '' }), product(3, { sku: 'Mug', barcode: 'mug' })];
  it.each([
    ['  tea-1 ', [1]],
    ['MUG', [3]],
    ['111', [1, 2]],
    ['nothing', []],
    ['   ', null],
  ])('scan %j finds %j', (code, ids) => {
    const found = scanMatches(code, products);
    expect(found === null ? null : found.map((item) => item.id)).toEqual(ids);
  });

  it.each([
    ['Damaged', 'increase', -5],
    ['Lost / Shrinkage', 'decrease', -5],
    ['Expired', 'decrease', -5],
    ['Write-off', 'decrease', -5],
    ['Found / Surplus', 'decrease', 5],
    ['Other', 'decrease', -5],
    ['Other', 'increase', 5],
  ] as const)('adjusts %s with %s by %i', (reason, direction, expected) => {
    expect(adjustmentQuantity(reason, direction, 5)).toBe(expected);
  });

  const balance = (product: number, location: number) => ({ product, location, on_hand: product * 10, reserved: 0 });
  const locations = [{ id: 3, name: 'Back room' }, { id: 1, name: 'Shop floor' }, { id: 2, name: 'Van' }];
  it.each([
    ['no balances: one empty row per location', [], [[3, null], [1, null], [2, null]]],
    [
      'grouped by location in the locations\' order, balances in theirs',
      [balance(5, 1), balance(4, 3), balance(2, 1), balance(7, 3)],
      [[3, 4], [3, 7], [1, 5], [1, 2], [2, null]],
    ],
    ['a balance at a location not listed is left out', [balance(1, 9), balance(2, 2)], [[3, null], [1, null], [2, 2]]],
  ])('stock rows: %s', (_, balances, expected) => {
    const rows = stockRows(locations, balances);
    expect(rows.map((row) => [row.location.id, row.balance?.product ?? null])).toEqual(expected);
    for (const row of rows) if (row.balance) expect(row.balance.location).toBe(row.location.id);
  });

  it('keeps each stock column\'s widest texts as drawn, and whether a row spans the quantities', () => {
    const rows = stockRows(locations, [
      { product: 1, location: 3, on_hand: 5, reserved: 2 },
      { product: 2, location: 3, on_hand: 5, reserved: 7 },
      { product: 1, location: 1, on_hand: 12, reserved: 0 },
    ]);
    const code = (id: number) => ['', 'TEA-1', 'MUG'][id] ?? '';
    expect(stockColumnTexts(rows, code)).toEqual({
      columns: [['Shop floor', 'Back room', 'Van'], ['TEA-1', 'MUG'], ['12', '5'], ['2', '7', '0'], ['-2', '12', '3']],
      spanning: true,
    });
    expect(stockColumnTexts(rows.slice(0, 3), code).spanning).toBe(false);
  });

  it('keeps the widest texts that the texts of every row would give, for quantities of every form', () => {
    let seed = 11;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const quantities = [0, -0, 1, -1, 9, 10, -10, 99, 100, 12345, -99999, 0.5, -2.25, 1e21, 2 ** 53, NaN];
    const pick = () => (random() < 0.3 ? (quantities[Math.floor(random() * quantities.length)] ?? 0) : Math.floor(random() * 2000) - 1000);
    const many = Array.from({ length: 30 }, (_, at) => ({ id: at + 1, name: `Place ${'x'.repeat(at % 7)}${at}` }));
    for (let round = 0; round < 20; round += 1) {
      const balances = Array.from({ length: 400 }, () => ({ product: Math.floor(random() * 300), location: Math.floor(random() * 32), on_hand: pick(), reserved: pick() }));
      const rows = stockRows(many, balances);
      const code = (id: number) => `P-${'y'.repeat(id % 11)}${id}`;
      const held = rows.flatMap((row) => (row.balance ? [row.balance] : []));
      const quantity = (value: (balance: BalanceRow) => number) => widestTexts(held.map((balance) => String(value(balance))));
      const expected = [
        widestTexts(rows.map((row) => row.location.name)),
        widestTexts(held.map((balance) => code(balance.product))),
        quantity((balance) => balance.on_hand),
        quantity((balance) => balance.reserved),
        quantity((balance) => balance.on_hand - balance.reserved),
      ];
      expect(stockColumnTexts(rows, code).columns).toEqual(expected);
    }
  });

  it('keys every stock row apart, ids at and past the bounds of a numeric key too', () => {
    const ids = [1, 2, 3, 2 ** 20 - 1, 2 ** 20, 2 ** 22 - 1, 2 ** 32 - 1, 2 ** 32, 2 ** 32 + 1, 0, -1, 1.5, Number.MAX_SAFE_INTEGER];
    const rows = ids.flatMap((location) => [
      { location: { id: location, name: '' }, balance: null },
      ...ids.map((product) => ({ location: { id: location, name: '' }, balance: { product, location, on_hand: 0, reserved: 0 } })),
    ]);
    const keys = rows.map(stockRowKey);
    expect(new Set(keys).size).toBe(rows.length);
    // The same row has the same key in the next snapshot.
    expect(rows.map((row) => stockRowKey({ location: { ...row.location }, balance: row.balance && { ...row.balance } }))).toEqual(keys);
  });

  it('reads on hand from the balance row, 0 without one', () => {
    const balances = [{ product: 1, location: 2, on_hand: 7, reserved: 1 }];
    expect([onHand(balances, 1, 2), onHand(balances, 1, 1), onHand(balances, 2, 2)]).toEqual([7, 0, 0]);
  });

  it('sends fulfilment lines above 0 in ascending id with the fulfilled units seen', () => {
    const entered: Record<number, string> = { 5: '2', 3: '', 4: '0', 6: '1' };
    const lines = [line(6, { fulfilled: 1 }), line(5, { fulfilled: 3 }), line(4), line(3)];
    expect(fulfilmentLines(lines, (id) => entered[id] ?? '')).toEqual([
      { id: 5, quantity: 2, expected: 3 },
      { id: 6, quantity: 1, expected: 1 },
    ]);
    expect(fulfilmentLines(lines, () => '')).toEqual([]);
  });
});
