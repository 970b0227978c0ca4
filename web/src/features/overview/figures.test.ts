// Run under two zones by scripts/test-page.sh: one with a daylight-saving
// change (America/New_York) and one east of UTC (Asia/Kolkata). Times are
// built as local times, so each case states a local calendar fact.
import { describe, expect, it } from 'vitest';
import type { BalanceRow, OrderRow, ProductRow } from '@/lib/snapshot';
import { movements } from '@/testing/fixtures';
import { locationFigures, movementPulse, overviewFigures, roundHalfUp } from './figures';

function product(id: number, fields: Partial<ProductRow>): ProductRow {
  return { id, name: `P${id}`, sku: `S${id}`, category: '', barcode: '', unit: 'pcs', minimum: 0, quantity: 0, cost_price: 0, selling_price: 0, archived: false, ...fields };
}

function order(id: number, fields: Partial<OrderRow>): OrderRow {
  return { id, kind: 'purchase', reference: 'R', partner: '', product: 1, location: 1, ordered: 1, fulfilled: 0, cancelled: false, document_id: null, unit_price: null, ...fields };
}

function balance(productId: number, location: number, onHand: number, reserved = 0): BalanceRow {
  return { product: productId, location, on_hand: onHand, reserved };
}

describe('overviewFigures', () => {
  it('available, incoming and suggested per product; suggested never below 0', () => {
    const figures = overviewFigures(
      [product(1, { minimum: 10, quantity: 12 }), product(2, { minimum: 0, quantity: 0 })],
      { balances: [balance(1, 1, 8, 3), balance(1, 2, 4, 2)], orders: [order(1, { product: 1, ordered: 6, fulfilled: 2 })] },
    );
    expect(figures.attention.map(({ product: p, available, incoming, suggested, reserved }) => [p.id, reserved, available, incoming, suggested])).toEqual([
      [2, 0, 0, 0, 0],
      [1, 5, 7, 4, 0],
    ]);
    expect([figures.unavailable, figures.low, figures.healthy]).toEqual([1, 1, 0]);
    expect([figures.onHand, figures.reserved, figures.available, figures.incoming]).toEqual([12, 5, 7, 4]);
  });

  it('attention: by available, then suggested descending, then snapshot order', () => {
    const figures = overviewFigures(
      [
        product(1, { minimum: 5, quantity: 2 }),
        product(2, { minimum: 9, quantity: 2 }),
        product(3, { minimum: 5, quantity: 2 }),
        product(4, { minimum: 5, quantity: 1 }),
        product(5, { minimum: 1, quantity: 7 }),
      ],
      { balances: [], orders: [] },
    );
    expect(figures.attention.map((row) => row.product.id)).toEqual([4, 2, 1, 3]);
    expect(figures.reorderCost).toBe(0);
    expect(figures.healthy).toBe(1);
  });

  it('archived products count only in the values', () => {
    const figures = overviewFigures(
      [product(1, { quantity: 4, cost_price: 1.5, selling_price: 2, minimum: 1 }), product(2, { archived: true, quantity: 10, cost_price: 3, selling_price: 4, minimum: 50 })],
      { balances: [balance(2, 1, 10, 1)], orders: [] },
    );
    expect([figures.activeCount, figures.onHand, figures.reserved, figures.attention.length]).toEqual([1, 4, 0, 0]);
    expect([figures.valueAtCost, figures.retailValue]).toEqual([36, 48]);
  });

  it('reorder cost is suggested × cost over the attention list', () => {
    const figures = overviewFigures([product(1, { minimum: 10, quantity: 4, cost_price: 2.5 })], { balances: [], orders: [] });
    expect(figures.reorderCost).toBe(15);
  });

  it('cards count order documents, the pipeline counts lines', () => {
    const figures = overviewFigures([], {
      balances: [],
      orders: [
        order(1, { kind: 'sale', document_id: 7, ordered: 3 }),
        order(2, { kind: 'sale', document_id: 7, ordered: 3 }),
        order(3, { kind: 'sale', document_id: 7, ordered: 4, fulfilled: 1 }),
        order(4, { kind: 'sale', document_id: null, ordered: 2 }),
        order(5, { kind: 'sale', cancelled: true, ordered: 9 }),
        order(6, { kind: 'sale', ordered: 2, fulfilled: 2 }),
        order(7, { kind: 'purchase', ordered: 10, fulfilled: 4 }),
      ],
    });
    expect([figures.openSalesOrders, figures.openPurchaseOrders]).toEqual([2, 1]);
    expect(figures.pipeline.sale).toEqual({ lines: 4, ordered: 12, fulfilled: 1, outstanding: 11, percent: 8 });
    expect(figures.pipeline.purchase).toEqual({ lines: 1, ordered: 10, fulfilled: 4, outstanding: 6, percent: 40 });
  });

  it('no open lines give a zero pipeline', () => {
    const figures = overviewFigures([], { balances: [], orders: [order(1, { kind: 'sale', cancelled: true })] });
    expect(figures.pipeline.sale).toEqual({ lines: 0, ordered: 0, fulfilled: 0, outstanding: 0, percent: 0 });
  });
});

describe('roundHalfUp', () => {
  it.each([
    [100 / 3, 33],
    [200 / 3, 67],
    [12.5, 13],
    [0.5, 1],
    [99.49, 99],
  ])('%d → %d', (value, expected) => expect(roundHalfUp(value)).toBe(expected));
});

describe('locationFigures', () => {
  it('sums every product at each location and sorts by on hand, ties in snapshot order', () => {
    const rows = locationFigures(
      [{ id: 1, name: 'A' }, { id: 2, name: 'B' }, { id: 3, name: 'C' }, { id: 4, name: 'D' }],
      [balance(1, 2, 5, 1), balance(2, 2, 4, 0), balance(1, 3, 9, 2), balance(1, 1, 0, 0)],
    );
    expect(rows.map((row) => [row.location.name, row.onHand, row.reserved])).toEqual([
      ['B', 9, 1],
      ['C', 9, 2],
      ['A', 0, 0],
      ['D', 0, 0],
    ]);
  });
});

function at(year: number, month: number, day: number, hour = 12, minute = 0): string {
  return new Date(year, month - 1, day, hour, minute).toISOString();
}

function dates(pulse: ReturnType<typeof movementPulse>): string[] {
  return pulse.map(({ day }) => `${day.getMonth() + 1}-${day.getDate()}@${day.getHours()}`);
}

describe('movementPulse', () => {
  it('buckets local calendar days across the spring daylight-saving change', () => {
    const now = new Date(2026, 2, 10, 0, 15);
    const pulse = movementPulse(
      movements([
        { quantity: 5, created_at: at(2026, 3, 8, 0, 30) },
        { quantity: -3, created_at: at(2026, 3, 8, 23, 30) },
        { quantity: 2, created_at: at(2026, 3, 9, 23, 59) },
        { quantity: 7, created_at: at(2026, 3, 10, 0, 10) },
        { quantity: 1, created_at: at(2026, 3, 10, 0, 20) },
        { quantity: 4, created_at: at(2026, 3, 3, 23, 59) },
        { quantity: 6, created_at: at(2026, 3, 4, 0, 0) },
      ]),
      7,
      now,
    );
    expect(dates(pulse)).toEqual(['3-4@0', '3-5@0', '3-6@0', '3-7@0', '3-8@0', '3-9@0', '3-10@0']);
    expect(pulse.map((day) => [day.in, day.out])).toEqual([[6, 0], [0, 0], [0, 0], [0, 0], [5, 3], [2, 0], [7, 0]]);
  });

  it('buckets local calendar days across the autumn change, with 30 days', () => {
    const now = new Date(2026, 10, 2, 23, 0);
    const pulse = movementPulse(
      movements([
        { quantity: -4, created_at: at(2026, 11, 1, 23, 30) },
        { quantity: 9, created_at: at(2026, 11, 2, 0, 30) },
        { quantity: 3, created_at: at(2026, 10, 4, 0, 0) },
        { quantity: 3, created_at: at(2026, 10, 3, 23, 59) },
      ]),
      30,
      now,
    );
    expect(pulse).toHaveLength(30);
    expect(dates(pulse)[0]).toBe('10-4@0');
    expect(dates(pulse)[29]).toBe('11-2@0');
    expect([pulse[0]?.in, pulse[28]?.out, pulse[29]?.in]).toEqual([3, 4, 9]);
  });

  it('a movement at 23:30 local counts on that local day whatever its UTC date', () => {
    const now = new Date(2026, 0, 15, 9, 0);
    const pulse = movementPulse(movements([{ quantity: 1, created_at: at(2026, 1, 14, 23, 30) }, { quantity: -2, created_at: at(2026, 1, 15, 0, 30) }]), 7, now);
    expect(pulse.map((day) => [day.in, day.out]).slice(-2)).toEqual([[1, 0], [0, 2]]);
  });

  it('transfers count both ways and future movements are skipped', () => {
    const now = new Date(2026, 5, 1, 12, 0);
    const pulse = movementPulse(
      movements([
        { quantity: -5, created_at: at(2026, 6, 1, 11, 0) },
        { quantity: 5, created_at: at(2026, 6, 1, 11, 0) },
        { quantity: 50, created_at: at(2026, 6, 1, 12, 1) },
      ]),
      7,
      now,
    );
    expect([pulse[6]?.in, pulse[6]?.out]).toEqual([5, 5]);
  });
});
