import { describe, expect, it } from 'vitest';
import { columnBuffers, movementColumns } from './movementColumns';
import { MovementLedger } from './movementLedger';

const sale = {
  id: 7, name: 'Ceylon Tea ☕', sku: 'TEA-1', quantity: -5, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null,
};

// The ledger of the rows as the main thread takes it from the worker: its
// lists moved to another realm, not copied.
const handedOver = (rows: unknown[]) => {
  const columns = movementColumns(rows);
  return MovementLedger.fromColumns(structuredClone(columns, { transfer: columnBuffers(columns) }));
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
    ['texts that differ only in a byte-order mark, and nulls in every text member', [
      { ...sale, name: '\uFEFFTea', sku: '\uFEFF', reason: 'x\uFEFF' }, { ...sale, name: 'Tea', sku: '', reason: 'x' },
      { ...sale, name: null, sku: null, reason: null, location: null, adjustment_code: null },
    ]],
    ['texts that UTF-8 cannot carry as they are: half of a surrogate pair alone', [{ ...sale, name: 'broken \uD83D' }, { ...sale, sku: '\uDE9A broken' }, sale, { ...sale, reason: { text: 'Sale' } }]],
    ['a member more, a member missing, a member on the prototype\'s name', [{ ...sale, note: 'x' }, Object.fromEntries(Object.entries(sale).filter(([name]) => name !== 'sku')), JSON.parse(`{"__proto__":1,${JSON.stringify(sale).slice(1)}`)]],
    ['no movements', []],
    ['movements kept as they came among plain ones, with quantities at their edges', [
      { ...sale, quantity: -0 }, { ...sale, created_at: '2026-01-02T03:04:05Z', quantity: 0.1 }, { ...sale, quantity: 1.5 },
      { ...sale, created_at: '2026-01-02 03:04:05', quantity: -0 }, { ...sale, created_at: '+010000-01-01T00:00:00.000Z', quantity: Number.MAX_VALUE },
      { ...sale, created_at: '2026-01-02T03:04:05.678+01:00', quantity: -Number.MAX_VALUE }, { ...sale, quantity: 2 ** 53 + 2 },
      { ...sale, created_at: 'not a time', quantity: 5e-324 }, { ...sale, quantity: '3' }, { ...sale, quantity: -1e300 },
    ]],
  ])('%s', (_name, rows) => {
    for (const ledger of [MovementLedger.fromRows(rows), handedOver(rows)]) readsAsGiven(ledger, rows);
  });

  it('slices like a list', () => {
    const ledger = MovementLedger.fromRows([1, 2, 3, 4].map((id) => ({ ...sale, id })));
    expect(ledger.slice(1, 3).map((row) => row.id)).toEqual([2, 3]);
    expect(ledger.slice(-2, 99).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(ledger.slice(3, 1)).toEqual([]);
  });
});

function readsAsGiven(ledger: MovementLedger, rows: unknown[]) {
  expect(ledger.length).toBe(rows.length);
  // Read last first: a text reads the same whichever were read before it.
  const backwards = rows.map((_, at) => ledger.row(rows.length - 1 - at)).reverse();
  // What a page reads of each: the row's members, its quantity and time.
  rows.forEach((row, at) => {
    const read = ledger.row(at);
    // (A row kept whole crosses to the main thread as a copy of itself.)
    if (row === null || typeof row !== 'object' || Array.isArray(row)) return expect(read).toEqual(row);
    expect(Object.keys(read).sort(), `members of row ${at}`).toEqual(Object.keys(row).sort());
    // toEqual tells 0 from -0, and NaN is NaN.
    for (const key of Object.keys(sale)) expect(read[key as keyof typeof read], key).toEqual((row as Record<string, unknown>)[key]);
    expect(Object.is(ledger.quantity(at), read.quantity)).toBe(true);
    expect(Object.is(ledger.time(at), Date.parse(read.created_at))).toBe(true);
  });
  expect(ledger.rows()).toEqual(backwards);
  // Each text field's distinct texts, as the rows give them.
  const objects = rows.flatMap((_, at) => {
    const read: unknown = ledger.row(at);
    return read !== null && typeof read === 'object' && !Array.isArray(read) ? [read as Record<string, unknown>] : [];
  });
  for (const field of ['name', 'sku', 'reason', 'location', 'adjustment_code'] as const) {
    const texts = ledger.distinctTexts(field);
    expect(new Set(texts), field).toEqual(new Set(objects.map((row) => row[field])));
    expect(texts.length, `${field} without repeats`).toBe(new Set(texts).size);
  }
  // The same read at once: the lists, and by row the movements kept.
  const { length, times, quantities, kept } = ledger.amounts();
  expect(length).toBe(rows.length);
  expect(kept).toEqual([...kept].sort((a, b) => a - b));
  rows.forEach((row, at) => {
    if (kept.includes(at)) return;
    expect(Object.is(times[at], ledger.time(at)), `time of ${at}`).toBe(true);
    expect(Object.is(quantities[at], ledger.quantity(at)), `quantity of ${at}`).toBe(true);
    expect(Object.is(times[at], Date.parse((row as { created_at: string }).created_at))).toBe(true);
  });
}
