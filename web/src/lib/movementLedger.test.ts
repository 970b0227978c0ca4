import { describe, expect, it } from 'vitest';
import { MovementLedger, movementColumns } from './movementLedger';

const sale = {
  id: 7, name: 'Ceylon Tea ☕', sku: 'TEA-1', quantity: -5, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null,
};

describe('the compact ledger reads every movement as the answer gave it', () => {
  it.each<[string, unknown[]]>([
    ['plain movements, a batch of one moment, an adjustment code', [sale, { ...sale, id: 8, quantity: 3 }, { ...sale, id: 9, adjustment_code: 'DAMAGED', quantity: 0 }]],
    ['numbers at their edges', [{ ...sale, id: Number.MAX_SAFE_INTEGER, quantity: -0 }, { ...sale, id: -1, quantity: 1e-7 }, { ...sale, quantity: 2 ** 40 }]],
    ['times the ISO form writes with a sign or at the epoch', [{ ...sale, created_at: '+010000-01-01T00:00:00.000Z' }, { ...sale, created_at: '1970-01-01T00:00:00.000Z' }]],
    ['times in another form', [{ ...sale, created_at: '2026-01-02 03:04:05' }, { ...sale, created_at: '2026-01-02T03:04:05Z' }, { ...sale, created_at: '' }, { ...sale, created_at: 5 }]],
    ['an id or quantity that is not a number', [{ ...sale, id: '7' }, { ...sale, quantity: '5' }, { ...sale, quantity: null }]],
    ['rows that are not movements', [null, 3, 'x', [sale], { id: 1 }]],
    ['texts of any kind', [{ ...sale, name: '', sku: 'a"b,c', reason: 'Ünïcødé 🚚', location: 'x'.repeat(10_000), adjustment_code: 'RETURN' }, { ...sale, name: 12, sku: null }]],
    ['no movements', []],
  ])('%s', (_name, rows) => {
    const ledger = MovementLedger.fromRows(rows);
    expect(ledger.length).toBe(rows.length);
    // What a page reads of each: the row's members, its quantity and time.
    rows.forEach((row, at) => {
      const read = ledger.row(at);
      if (row === null || typeof row !== 'object' || Array.isArray(row)) return expect(read).toBe(row);
      for (const key of Object.keys(sale)) expect(Object.is(read[key as keyof typeof read], (row as Record<string, unknown>)[key]), key).toBe(true);
      expect(Object.is(ledger.quantity(at), read.quantity)).toBe(true);
      expect(Object.is(ledger.time(at), Date.parse(read.created_at))).toBe(true);
    });
    expect(ledger.rows()).toEqual(rows.map((_, at) => ledger.row(at)));
  });

  it('keeps a movement whole only when it does not fit the compact form', () => {
    const columns = movementColumns([sale, { ...sale, created_at: 'today' }, { ...sale, quantity: '1' }, sale]);
    expect(columns.whole.map(([at]) => at)).toEqual([1, 2]);
    // Repeated texts are stored once.
    expect(columns.dictionary).toEqual(['Ceylon Tea ☕', 'TEA-1', 'Sale', 'Main', null]);
  });

  it('slices like a list', () => {
    const ledger = MovementLedger.fromRows([1, 2, 3, 4].map((id) => ({ ...sale, id })));
    expect(ledger.slice(1, 3).map((row) => row.id)).toEqual([2, 3]);
    expect(ledger.slice(-2, 99).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(ledger.slice(3, 1)).toEqual([]);
  });
});
