import { describe, expect, it } from 'vitest';
import { line } from '@/testing/fixtures';
import { OPERATION_FORMS, isBlocked, type OperationValues } from './operationForms';
import type { OperationKey } from './operations';

// The dialog's values: product 7 at location 3, the named fields as typed.
function values(fields: Record<string, string>, more: Partial<OperationValues> = {}): OperationValues {
  return {
    text: (name) => fields[name] ?? '',
    product: 7,
    location: 3,
    reason: 'Damaged',
    lineKeys: [0],
    shownLines: [],
    balances: [{ product: 7, location: 3, on_hand: 12, reserved: 2 }, { product: 7, location: 4, on_hand: 50, reserved: 0 }],
    ...more,
  };
}

describe('the request of each warehouse operation', () => {
  // Compared as sent text: the service reads the fields in this order.
  it.each<[string, OperationKey, OperationValues, object]>([
    ['a location, its name as typed', 'location', values({ name: ' Shelf C ' }), { action: 'location', name: ' Shelf C ' }],
    ['a receipt', 'receive', values({ quantity: '7', reference: 'R-1' }), { action: 'move', product: 7, location: 3, quantity: 7, reference: 'R-1' }],
    ['an issue, minus the units', 'issue', values({ quantity: '3', reference: 'I-1' }), { action: 'move', product: 7, location: 3, quantity: -3, reference: 'I-1' }],
    ['a transfer', 'transfer', values({ quantity: '2', reference: 'T-1', destination: '4' }),
      { action: 'transfer', product: 7, location: 3, quantity: 2, reference: 'T-1', destination: 4 }],
    ['a damaged adjustment takes units away', 'adjust', values({ quantity: '5', reference: '' }),
      { action: 'adjust', product: 7, location: 3, reference: '', reason_code: 'Damaged', quantity: -5 }],
    ['a surplus adds them', 'adjust', values({ quantity: '5', reference: 'found' }, { reason: 'Found / Surplus' }),
      { action: 'adjust', product: 7, location: 3, reference: 'found', reason_code: 'Found / Surplus', quantity: 5 }],
    ['"Other" follows the direction', 'adjust', values({ quantity: '5', direction: 'increase' }, { reason: 'Other' }),
      { action: 'adjust', product: 7, location: 3, reference: '', reason_code: 'Other', quantity: 5 }],
    ['a direction left from "Other" counts only for "Other"', 'adjust', values({ quantity: '5', direction: 'increase' }, { reason: 'Expired' }),
      { action: 'adjust', product: 7, location: 3, reference: '', reason_code: 'Expired', quantity: -5 }],
    ['a count expects the balance of the snapshot', 'count', values({ quantity: '0', reference: 'C-1' }),
      { action: 'count', product: 7, location: 3, quantity: 0, reference: 'C-1', expected: 12 }],
    ['a count without a balance row expects 0', 'count', values({ quantity: '4', reference: 'C-2' }, { location: 9 }),
      { action: 'count', product: 7, location: 9, quantity: 4, reference: 'C-2', expected: 0 }],
    ['a purchase with a saved supplier, lines in display order', 'purchase',
      values({ partner_id: '14', partner: 'Acme Supplies', reference: 'PO-2', notes: 'ring twice', 'product-0': '3', 'quantity-0': '6', 'product-2': '1',
        'quantity-2': '9', 'product-1': '5', 'quantity-1': '1' }, { lineKeys: [2, 0] }),
      { action: 'multi_order', kind: 'purchase', reference: 'PO-2', location: 3, partner: 'Acme Supplies', partner_id: 14, notes: 'ring twice',
        lines: [{ product: 1, quantity: 9 }, { product: 3, quantity: 6 }] }],
    ['a sale to a name typed', 'sale', values({ partner_id: '', partner: 'Walk-in', reference: 'SO-2', 'product-0': '7', 'quantity-0': '2' }),
      { action: 'multi_order', kind: 'sale', reference: 'SO-2', location: 3, partner: 'Walk-in', partner_id: null, notes: '', lines: [{ product: 7, quantity: 2 }] }],
    ['a fulfilment of the shown order, lines above 0 by id', 'fulfill',
      values({ 'fulfill-9': '2', 'fulfill-4': '1', 'fulfill-5': '0', 'fulfill-1': '8' }, { shownLines: [line(9, { fulfilled: 3 }), line(5), line(4, { fulfilled: 1 })] }),
      { action: 'fulfill_order', lines: [{ id: 4, quantity: 1, expected: 1 }, { id: 9, quantity: 2, expected: 3 }] }],
    ['a fulfilment left empty sends no line', 'fulfill', values({}, { shownLines: [line(4)] }), { action: 'fulfill_order', lines: [] }],
    ['a cancel of the chosen line', 'cancel', values({ order: '12' }), { action: 'cancel', id: 12 }],
  ])('%s', (_, operation, given, sent) => {
    expect(JSON.stringify(OPERATION_FORMS[operation].request(given), null, 1)).toBe(JSON.stringify(sent, null, 1));
  });
});

describe('what keeps an operation from being sent', () => {
  it.each<[OperationKey, boolean, boolean]>([
    ['location', false, false],
    ['receive', true, false],
    ['issue', true, false],
    ['transfer', true, false],
    ['adjust', true, false],
    ['count', true, false],
    ['purchase', true, false],
    ['sale', true, false],
    ['fulfill', false, true],
    ['cancel', false, true],
  ])('%s: blocked without an active product %s, without an open order line %s', (operation, withoutProduct, withoutOpenLine) => {
    const { needs } = OPERATION_FORMS[operation];
    expect(isBlocked(needs, { activeProducts: 0, openLines: 3 })).toBe(withoutProduct);
    expect(isBlocked(needs, { activeProducts: 2, openLines: 0 })).toBe(withoutOpenLine);
    expect(isBlocked(needs, { activeProducts: 2, openLines: 3 })).toBe(false);
  });
});
