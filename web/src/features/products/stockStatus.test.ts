import { describe, expect, it } from 'vitest';
import { stockStatus } from './stockStatus';

describe('stockStatus', () => {
  it.each([
    [{ archived: true, quantity: 50, minimum: 5 }, 'Archived', 'cancelled'],
    [{ archived: true, quantity: 0, minimum: 5 }, 'Archived', 'cancelled'],
    [{ archived: false, quantity: 0, minimum: 5 }, 'Out of stock', 'cancelled'],
    [{ archived: false, quantity: 0, minimum: 0 }, 'Out of stock', 'cancelled'],
    [{ archived: false, quantity: 5, minimum: 5 }, 'Low stock', 'pending'],
    [{ archived: false, quantity: -2, minimum: 0 }, 'Low stock', 'pending'],
    [{ archived: false, quantity: 6, minimum: 5 }, 'In stock', 'confirmed'],
    [{ archived: false, quantity: 1, minimum: 0 }, 'In stock', 'confirmed'],
  ])('%o is %s', (product, text, badge) => {
    expect(stockStatus(product)).toEqual({ text, badge });
  });
});
