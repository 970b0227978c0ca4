import { describe, expect, it } from 'vitest';
import type { ProductRow } from '@/lib/snapshot';
import { isSearchShortcut, matchesSearch, productSearch, searchNeedle, visibleProducts } from './search';

function product(id: number, fields: Partial<ProductRow>): ProductRow {
  return { id, name: '', sku: '', category: '', barcode: '', unit: 'pcs', minimum: 0, quantity: 0, cost_price: 0, selling_price: 0, archived: false, ...fields };
}

const chai = product(1, { name: 'Ceylon Tea', sku: 'TEA-01', category: 'Beverages', barcode: '4791234567890' });

describe('matchesSearch', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['  ceylon ', true],
    ['TEA-01', true],
    ['bever', true],
    ['4791234', true],
    ['coffee', false],
    ['tea 01', false],
  ])('search %j matches: %s', (search, expected) => {
    expect(matchesSearch(chai, searchNeedle(search))).toBe(expected);
  });

  it('lower-cases without the locale: a dotted capital I is not folded to i', () => {
    const istanbul = product(2, { name: 'İSTANBUL SPICE' });
    expect(matchesSearch(istanbul, searchNeedle('istanbul'))).toBe(false);
    expect(matchesSearch(product(3, { name: 'ISTANBUL' }), searchNeedle('istanbul'))).toBe(true);
  });
});

describe('visibleProducts', () => {
  const list = [chai, product(4, { name: 'Old Tea', archived: true }), product(5, { name: 'Sugar' })];
  it.each([
    ['', false, [1, 5]],
    ['', true, [4]],
    ['tea', false, [1]],
    ['tea', true, [4]],
    ['salt', true, []],
  ])('search %j, archived %s lists %j in snapshot order', (search, archived, ids) => {
    expect(visibleProducts(productSearch(list), search, archived).map((p) => p.id)).toEqual(ids);
  });

  it('one search of a snapshot lists the same whatever was searched with it before', () => {
    const kept = productSearch(list);
    const searches: [string, boolean, number[]][] = [['', false, [1, 5]], ['', true, [4]], ['TEA', true, [4]], ['tea', false, [1]], ['sugar', false, [5]], ['', false, [1, 5]]];
    for (const [search, archived, ids] of searches) expect(visibleProducts(kept, search, archived).map((p) => p.id), `${search} ${archived}`).toEqual(ids);
  });
});

describe('isSearchShortcut', () => {
  it.each([
    [{ key: 'k', ctrlKey: true, metaKey: false }, true],
    [{ key: 'k', ctrlKey: false, metaKey: true }, true],
    [{ key: 'K', ctrlKey: true, metaKey: false }, false],
    [{ key: 'k', ctrlKey: false, metaKey: false }, false],
    [{ key: 'j', ctrlKey: true, metaKey: false }, false],
  ])('%o → %s', (event, expected) => {
    expect(isSearchShortcut(event)).toBe(expected);
  });
});
