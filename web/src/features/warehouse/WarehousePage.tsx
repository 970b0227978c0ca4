// The "Warehouse" page: the ten operations and the stock, order and count
// panels drawn from the shell's snapshot.
import type { OperationsSnapshot, ProductRow } from '@/lib/snapshot';

export interface WarehousePageProps {
  operations: OperationsSnapshot;
  products: ProductRow[];
  defaultLocation: number;
  businessName: string;
  // Shows "Warehouse operation saved" and reloads the snapshot.
  onSaved: () => Promise<void>;
}

export function WarehousePage(_props: WarehousePageProps) {
  return <section className="panel empty">Warehouse</section>;
}
