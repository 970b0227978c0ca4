// The ten warehouse operations as data: for each, its title, the fields its
// form shows (in display order, with their texts), what it cannot be sent
// without, and the request it builds from the dialog's values and the
// newest snapshot. The dialog reads this table and adds no rule of its own.
// Pure data and functions.
import type { WarehouseOperation } from '@/lib/api';
import type { BalanceRow, OrderRow, PartnerKind } from '@/lib/snapshot';
import { adjustmentQuantity, fulfilmentLines, onHand, type AdjustmentReason, type OperationKey } from './operations';

// One field of an operation's form; `kind` names the input that shows it.
export type OperationField =
  | { kind: 'name'; label: string }
  | { kind: 'openOrder'; label: string }
  | { kind: 'openLine'; label: string }
  | { kind: 'scan'; label: string; button: string }
  | { kind: 'product'; label: string }
  | { kind: 'location'; label: string }
  | { kind: 'destination'; label: string }
  | { kind: 'partner'; partnerKind: PartnerKind; savedLabel: string; nameLabel: string }
  | { kind: 'reason'; label: string }
  | { kind: 'direction'; label: string }
  | { kind: 'reference'; label: string; required: boolean }
  | { kind: 'notes'; label: string }
  | { kind: 'orderLines' }
  | { kind: 'units'; label: string; min: number }
  | { kind: 'recordedOnHand'; label: string };

// What an operation cannot be sent without: an active product to move, or
// an open order line to fulfil or cancel.
export type OperationNeed = 'nothing' | 'activeProduct' | 'openLine';

// The dialog's values at submit.
export interface OperationValues {
  // A named field of the form as typed, '' when the form lacks it.
  text: (name: string) => string;
  product: number;
  location: number;
  reason: AdjustmentReason;
  lineKeys: readonly number[];
  // The open lines of the order the fulfilment form shows.
  shownLines: readonly OrderRow[];
  balances: readonly BalanceRow[];
}

export interface OperationForm {
  // The dialog's title and its submit button's text.
  label: string;
  fields: readonly OperationField[];
  needs: OperationNeed;
  request: (values: OperationValues) => WarehouseOperation;
}

export const NO_OPEN_ORDERS = 'No open orders available. Create a purchase or sales order to continue.';

// What the workspace holds now, for the operations' needs.
export interface Available {
  activeProducts: number;
  openLines: number;
}

export function isBlocked(need: OperationNeed, available: Available): boolean {
  if (need === 'activeProduct') return available.activeProducts === 0;
  if (need === 'openLine') return available.openLines === 0;
  return false;
}

const scan: OperationField = { kind: 'scan', label: 'Scan barcode or SKU', button: 'Find product' };
const product: OperationField = { kind: 'product', label: 'Product' };
const location: OperationField = { kind: 'location', label: 'Stock location' };
const reference: OperationField = { kind: 'reference', label: 'Reference', required: true };
const notes: OperationField = { kind: 'notes', label: 'Notes' };
const units: OperationField = { kind: 'units', label: 'Units', min: 1 };
const orderLines: OperationField = { kind: 'orderLines' };

const unitsOf = (values: OperationValues) => Number(values.text('quantity'));

// A movement of the chosen product at the chosen location, quantity first.
const movement = (values: OperationValues, quantity: number) => ({
  product: values.product,
  location: values.location,
  quantity,
  reference: values.text('reference'),
});

function order(kind: 'purchase' | 'sale', values: OperationValues): WarehouseOperation {
  const { text } = values;
  return {
    action: 'multi_order',
    kind,
    reference: text('reference'),
    location: values.location,
    partner: text('partner'),
    // The saved partner chosen, '' for a name typed.
    partner_id: text('partner_id') === '' ? null : Number(text('partner_id')),
    notes: text('notes'),
    lines: values.lineKeys.map((key) => ({ product: Number(text(`product-${key}`)), quantity: Number(text(`quantity-${key}`)) })),
  };
}

// In the order the page offers them.
export const OPERATION_FORMS: Record<OperationKey, OperationForm> = {
  location: {
    label: 'Add location',
    fields: [{ kind: 'name', label: 'Warehouse or bin name' }],
    needs: 'nothing',
    request: ({ text }) => ({ action: 'location', name: text('name') }),
  },
  receive: {
    label: 'Receive stock',
    fields: [scan, product, location, reference, units],
    needs: 'activeProduct',
    request: (values) => ({ action: 'move', ...movement(values, unitsOf(values)) }),
  },
  issue: {
    label: 'Issue stock',
    fields: [product, location, reference, units],
    needs: 'activeProduct',
    request: (values) => ({ action: 'move', ...movement(values, -unitsOf(values)) }),
  },
  transfer: {
    label: 'Transfer stock',
    fields: [product, location, { kind: 'destination', label: 'Destination' }, reference, units],
    needs: 'activeProduct',
    request: (values) => ({ action: 'transfer', ...movement(values, unitsOf(values)), destination: Number(values.text('destination')) }),
  },
  adjust: {
    label: 'Adjust stock',
    fields: [
      product,
      location,
      { kind: 'reason', label: 'Adjustment reason' },
      { kind: 'direction', label: 'Direction' },
      { kind: 'reference', label: 'Note (optional)', required: false },
      units,
    ],
    needs: 'activeProduct',
    request: (values) => ({
      action: 'adjust',
      product: values.product,
      location: values.location,
      reference: values.text('reference'),
      reason_code: values.reason,
      quantity: adjustmentQuantity(values.reason, values.text('direction'), unitsOf(values)),
    }),
  },
  count: {
    label: 'Record physical count',
    fields: [scan, product, location, reference, { kind: 'units', label: 'Physical count', min: 0 }, { kind: 'recordedOnHand', label: 'Recorded on hand: ' }],
    needs: 'activeProduct',
    request: (values) => ({
      action: 'count',
      ...movement(values, unitsOf(values)),
      expected: onHand(values.balances, values.product, values.location),
    }),
  },
  purchase: {
    label: 'Purchase order',
    fields: [location, { kind: 'partner', partnerKind: 'supplier', savedLabel: 'Saved supplier', nameLabel: 'Supplier name' }, reference, notes, orderLines],
    needs: 'activeProduct',
    request: (values) => order('purchase', values),
  },
  sale: {
    label: 'Reserve sales order',
    fields: [location, { kind: 'partner', partnerKind: 'customer', savedLabel: 'Saved customer', nameLabel: 'Customer name' }, reference, notes, orderLines],
    needs: 'activeProduct',
    request: (values) => order('sale', values),
  },
  fulfill: {
    label: 'Receive or dispatch order',
    fields: [{ kind: 'openOrder', label: 'Open order' }],
    needs: 'openLine',
    request: ({ text, shownLines }) => ({ action: 'fulfill_order', lines: fulfilmentLines(shownLines, (id) => text(`fulfill-${id}`)) }),
  },
  cancel: {
    label: 'Cancel order balance',
    fields: [{ kind: 'openLine', label: 'Open order line' }],
    needs: 'openLine',
    request: ({ text }) => ({ action: 'cancel', id: Number(text('order')) }),
  },
};

export const WAREHOUSE_OPERATIONS = (Object.keys(OPERATION_FORMS) as OperationKey[]).map((key) => ({ key, label: OPERATION_FORMS[key].label }));
