// The workspace data as the request service answers the "snapshot" command,
// and the records the pages send back. Member names are the service's own.
import { MovementLedger } from './movementLedger';

// A movement as the service writes it; the ledger builds these rows.
export type { MovementRow } from './movementFields';

export interface ProductRow {
  id: number;
  name: string;
  sku: string;
  category: string;
  barcode: string;
  unit: string;
  minimum: number;
  quantity: number;
  cost_price: number;
  selling_price: number;
  archived: boolean;
}

export interface LocationRow {
  id: number;
  name: string;
}

export interface BalanceRow {
  product: number;
  location: number;
  on_hand: number;
  reserved: number;
}

export type OrderKind = 'purchase' | 'sale';

export interface OrderRow {
  id: number;
  kind: OrderKind;
  reference: string;
  partner: string;
  product: number;
  location: number;
  ordered: number;
  fulfilled: number;
  cancelled: boolean;
  document_id: number | null;
  unit_price: number | null;
}

export interface CountRow {
  product: number;
  location: number;
  expected: number;
  counted: number;
  reference: string;
  // SQLite's UTC text: "YYYY-MM-DD HH:MM:SS".
  created_at: string;
}

export type PartnerKind = 'supplier' | 'customer';

export interface PartnerRow {
  id: number;
  kind: PartnerKind;
  name: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
  created_at: string;
}

export interface DocumentRow {
  id: number;
  kind: string;
  reference: string;
  partner: string;
  location: number;
  notes: string;
  // SQLite's UTC text: "YYYY-MM-DD HH:MM:SS".
  created_at: string;
  partner_id: number | null;
}

export interface FulfillmentRow {
  batch: number;
  order_id: number;
  quantity: number;
  // UTC, ISO 8601 with milliseconds and a final "Z".
  created_at: string;
}

export interface OperationsSnapshot {
  locations: LocationRow[];
  balances: BalanceRow[];
  orders: OrderRow[];
  counts: CountRow[];
  partners: PartnerRow[];
  documents: DocumentRow[];
  fulfillments: FulfillmentRow[];
}

export interface InventorySnapshot {
  operations: OperationsSnapshot;
  products: ProductRow[];
  // Read a movement with `row(index)`; see movementLedger.ts.
  movements: MovementLedger;
}

export interface ImportProductRow {
  name: string;
  sku: string;
  category: string;
  barcode: string;
  unit: string;
  minimum: number;
  opening_stock: number;
  cost_price: number;
  selling_price: number;
}

export interface ImportResult {
  imported: number;
  skipped: number;
  movements_created: number;
}

export function emptySnapshot(): InventorySnapshot {
  return {
    operations: { locations: [], balances: [], orders: [], counts: [], partners: [], documents: [], fulfillments: [] },
    products: [],
    movements: MovementLedger.fromRows([]),
  };
}

export function activeProducts(products: ProductRow[]): ProductRow[] {
  return products.filter((product) => !product.archived);
}
