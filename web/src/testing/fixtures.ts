// Small snapshot records for the tables of the document, label, partner,
// figure and export tests.
import { MovementLedger, type DocumentRow, type MovementRow, type OrderRow, type PartnerRow, type ProductRow } from '@/lib/snapshot';

export function product(id: number, fields: Partial<ProductRow> = {}): ProductRow {
  return {
    id, name: `Product ${id}`, sku: `SKU-${id}`, category: '', barcode: '', unit: 'pcs', minimum: 0, quantity: 0,
    cost_price: 0, selling_price: 0, archived: false, ...fields,
  };
}

export function line(id: number, fields: Partial<OrderRow> = {}): OrderRow {
  return {
    id, kind: 'purchase', reference: `REF-${id}`, partner: 'Acme', product: 1, location: 1, ordered: 10, fulfilled: 0,
    cancelled: false, document_id: null, unit_price: null, ...fields,
  };
}

export function document(id: number, fields: Partial<DocumentRow> = {}): DocumentRow {
  return {
    id, kind: 'purchase', reference: `PO-${id}`, partner: 'Acme', location: 1, notes: '', created_at: '2024-05-01 10:00:00',
    partner_id: null, ...fields,
  };
}

export function partner(id: number, fields: Partial<PartnerRow> = {}): PartnerRow {
  return {
    id, kind: 'supplier', name: 'Acme', phone: '', email: '', address: '', notes: '', created_at: '2024-05-01 10:00:00', ...fields,
  };
}

// A ledger of movements given by the members a test cares about; the rest
// are a plain sale at Main.
export function movements(rows: Partial<MovementRow>[]): MovementLedger {
  return MovementLedger.fromRows(
    rows.map((fields, at) => ({
      id: at + 1, name: 'Tea', sku: 'TEA', quantity: 1, reason: 'Sale', created_at: '2026-01-01T00:00:00.000Z',
      location: 'Main', adjustment_code: null, ...fields,
    })),
  );
}
