// The "Warehouse" page: the ten operations and the stock, order and count
// panels drawn from the shell's snapshot.
import {
  ArrowLeftRight, CircleX, ClipboardCheck, MapPinPlus, PackageMinus, PackagePlus, ShoppingBag, ShoppingCart, SlidersHorizontal, Truck,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { assembleOrderDocument, printOrderDocument, type DocumentTitle } from '@/features/documents/orderDocument';
import { isOpenLine, openGroups, orderGroups, type FulfillmentBatch, type OrderGroup } from '@/features/documents/orderGroups';
import { failureText } from '@/lib/failure';
import { inventoryRequest } from '@/lib/request';
import type { OperationsSnapshot, ProductRow } from '@/lib/snapshot';
import { OperationDialog, type OperationChoices } from './OperationDialog';
import { MAX_ORDER_LINES, WAREHOUSE_OPERATIONS, type AdjustmentReason, type OperationKey } from './operations';
import { CountsPanel, OrdersPanel, StockPanel, lookups } from './WarehousePanels';

export interface WarehousePageProps {
  operations: OperationsSnapshot;
  products: ProductRow[];
  defaultLocation: number;
  businessName: string;
  // Shows "Warehouse operation saved" and reloads the snapshot.
  onSaved: () => Promise<void>;
}

const ICONS: Record<OperationKey, LucideIcon> = {
  location: MapPinPlus,
  receive: PackagePlus,
  issue: PackageMinus,
  transfer: ArrowLeftRight,
  adjust: SlidersHorizontal,
  count: ClipboardCheck,
  purchase: ShoppingCart,
  sale: ShoppingBag,
  fulfill: Truck,
  cancel: CircleX,
};

// The active products, kept as the same list while a new snapshot leaves
// what the option lists show unchanged, so those lists are not rebuilt.
function useActiveProducts(products: ProductRow[]): ProductRow[] {
  const kept = useRef<{ signature: string; list: ProductRow[] } | null>(null);
  return useMemo(() => {
    const list = products.filter((product) => !product.archived);
    const signature = list.map((product) => `${product.id}\u0001${product.sku}\u0001${product.name}\u0001${product.unit}`).join('\u0002');
    if (kept.current?.signature === signature) return kept.current.list;
    kept.current = { signature, list };
    return list;
  }, [products]);
}

export function WarehousePage({ operations: data, products, defaultLocation, businessName, onSaved }: WarehousePageProps) {
  const [operation, setOperation] = useState<OperationKey>('location');
  const [open, setOpen] = useState(false);
  const [openings, setOpenings] = useState(0);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [printError, setPrintError] = useState('');
  const [productId, setProductId] = useState(0);
  const [locationId, setLocationId] = useState(0);
  const [groupKey, setGroupKey] = useState('');
  const [lineKeys, setLineKeys] = useState([0]);
  const lineCounter = useRef(1);
  const [reason, setReason] = useState<AdjustmentReason>('Damaged');
  const busy = useRef(false);

  const activeProducts = useActiveProducts(products);
  const productOptions = useMemo(
    () =>
      activeProducts.map((product) => (
        <option key={product.id} value={product.id}>
          {product.sku} / {product.name}
        </option>
      )),
    [activeProducts],
  );
  const orderLineOptions = useMemo(() => {
    const options = activeProducts.map(
      (product) =>
        [
          String(product.id),
          <option key={product.id} value={product.id}>
            {product.sku} / {product.name} ({product.unit})
          </option>,
        ] as const,
    );
    return { list: options.map(([, option]) => option), byId: new Map(options) };
  }, [activeProducts]);
  const names = useMemo(() => lookups(data, products), [data, products]);
  const groups = useMemo(() => orderGroups(data.orders), [data.orders]);
  const openOrderGroups = useMemo(() => openGroups(groups), [groups]);
  const openLines = useMemo(() => data.orders.filter(isOpenLine), [data.orders]);

  const start = (key: OperationKey) => {
    setOperation(key);
    setLocationId(defaultLocation);
    setProductId(activeProducts[0]?.id ?? 0);
    setLineKeys([0]);
    setGroupKey('');
    setReason('Damaged');
    setError('');
    setOpenings((count) => count + 1);
    setOpen(true);
  };

  const close = () => {
    if (!busy.current) setOpen(false);
  };

  const run = async (payload: Record<string, unknown>) => {
    if (busy.current) return;
    busy.current = true;
    setSaving(true);
    setError('');
    try {
      await inventoryRequest('warehouse_operation', { operation: payload });
      await onSaved();
      setOpen(false);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  const print = (group: OrderGroup, title: DocumentTitle, batch?: FulfillmentBatch) => {
    setPrintError('');
    const lines = batch ? group.lines.filter((line) => batch.rows.some((row) => row.order_id === line.id)) : group.lines;
    try {
      const sources = { products, documents: data.documents, partners: data.partners, locations: data.locations, businessName };
      printOrderDocument(assembleOrderDocument(sources, lines, title, batch));
    } catch (failure) {
      setPrintError(failureText(failure));
    }
  };

  const addLine = useCallback(() => {
    const key = lineCounter.current;
    lineCounter.current += 1;
    setLineKeys((keys) => (keys.length < MAX_ORDER_LINES ? [...keys, key] : keys));
  }, []);
  const removeLine = useCallback((key: number) => setLineKeys((keys) => (keys.length > 1 ? keys.filter((item) => item !== key) : keys)), []);
  const choices: OperationChoices = {
    productId,
    setProductId,
    locationId,
    setLocationId,
    groupKey,
    setGroupKey,
    lineKeys,
    addLine,
    removeLine,
    reason,
    setReason,
  };
  const chosen = WAREHOUSE_OPERATIONS.find((item) => item.key === operation)!;

  return (
    <div className="warehouse-page">
      <section className="panel warehouse-operations">
        <div className="panel-head">
          <h2 id="warehouse-operations-title">Warehouse operations</h2>
        </div>
        <div className="operation-picker" role="group" aria-label="Warehouse operations">
          {WAREHOUSE_OPERATIONS.map(({ key, label }) => {
            const Icon = ICONS[key];
            return (
              <button
                key={key}
                type="button"
                className="operation-choice"
                data-tour-action={key}
                aria-haspopup="dialog"
                aria-controls="warehouse-operation-dialog"
                disabled={saving}
                onClick={() => start(key)}
              >
                <Icon size={20} aria-hidden="true" />
                {label}
              </button>
            );
          })}
        </div>
      </section>
      {open && (
        <OperationDialog
          key={openings}
          operation={operation}
          label={chosen.label}
          data={data}
          activeProducts={activeProducts}
          productOptions={productOptions}
          orderLineOptions={orderLineOptions}
          openLines={openLines}
          openGroups={openOrderGroups}
          names={names}
          choices={choices}
          saving={saving}
          error={error}
          setError={setError}
          onRun={(payload) => void run(payload)}
          onClose={close}
        />
      )}
      <StockPanel data={data} names={names} />
      <OrdersPanel data={data} groups={groups} names={names} printError={printError} onPrint={print} />
      <CountsPanel data={data} names={names} />
    </div>
  );
}
