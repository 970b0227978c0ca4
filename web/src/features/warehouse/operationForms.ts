// What each warehouse operation sends, built from the dialog's values and
// the newest snapshot. Pure functions.
import type { WarehouseOperation } from '@/lib/api';
import type { BalanceRow, OrderRow } from '@/lib/snapshot';
import { adjustmentQuantity, fulfilmentLines, onHand, type AdjustmentReason, type OperationKey } from './operations';

// The dialog's values at submit.
export interface OperationValues {
  // A named field of the form as typed, '' when the form lacks it.
  text: (name: string) => string;
  product: number;
  location: number;
  reason: AdjustmentReason;
  lineKeys: readonly number[];
  partnerName: string;
  // The chosen saved partner's id as its option value, '' for a name typed.
  savedPartner: string;
  // The open lines of the order the fulfilment form shows.
  shownLines: readonly OrderRow[];
  balances: readonly BalanceRow[];
}

export interface OperationForm {
  request: (values: OperationValues) => WarehouseOperation;
}

const units = (values: OperationValues) => Number(values.text('quantity'));

function order(kind: 'purchase' | 'sale', values: OperationValues): WarehouseOperation {
  const { text } = values;
  return {
    action: 'multi_order',
    kind,
    reference: text('reference'),
    location: values.location,
    partner: values.partnerName,
    partner_id: values.savedPartner === '' ? null : Number(values.savedPartner),
    notes: text('notes'),
    lines: values.lineKeys.map((key) => ({ product: Number(text(`product-${key}`)), quantity: Number(text(`quantity-${key}`)) })),
  };
}

export const OPERATION_FORMS: Record<OperationKey, OperationForm> = {
  location: { request: ({ text }) => ({ action: 'location', name: text('name') }) },
  receive: {
    request: (values) => ({ action: 'move', product: values.product, location: values.location, quantity: units(values), reference: values.text('reference') }),
  },
  issue: {
    request: (values) => ({ action: 'move', product: values.product, location: values.location, quantity: -units(values), reference: values.text('reference') }),
  },
  transfer: {
    request: (values) => ({
      action: 'transfer', product: values.product, location: values.location, quantity: units(values), reference: values.text('reference'),
      destination: Number(values.text('destination')),
    }),
  },
  adjust: {
    request: (values) => ({
      action: 'adjust', product: values.product, location: values.location, reference: values.text('reference'), reason_code: values.reason,
      quantity: adjustmentQuantity(values.reason, values.text('direction'), units(values)),
    }),
  },
  count: {
    request: (values) => ({
      action: 'count', product: values.product, location: values.location, quantity: units(values), reference: values.text('reference'),
      expected: onHand(values.balances, values.product, values.location),
    }),
  },
  purchase: { request: (values) => order('purchase', values) },
  sale: { request: (values) => order('sale', values) },
  fulfill: { request: ({ text, shownLines }) => ({ action: 'fulfill_order', lines: fulfilmentLines(shownLines, (id) => text(`fulfill-${id}`)) }) },
  cancel: { request: ({ text }) => ({ action: 'cancel', id: Number(text('order')) }) },
};
