// The "Warehouse" page: the ten operations and the stock, order and count
// panels drawn from the workspace's snapshot.
import {
  ArrowLeftRight, CircleX, ClipboardCheck, MapPinPlus, PackageMinus, PackagePlus, ShoppingBag, ShoppingCart, SlidersHorizontal, Truck,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { assembleOrderDocument, printOrderDocument, type DocumentTitle } from './documents/orderDocument';
import { isOpenLine, openGroups, orderGroups, type FulfillmentBatch, type OrderGroup } from './documents/orderGroups';
import { useSteadyHandler } from '@/hooks/useSteadyHandler';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { useWrite } from '@/hooks/useWrite';
import { warehouseOperation, type WarehouseOperation, failureText } from '@/lib/api';
import type { LocationRow, OrderRow, ProductRow } from '@/lib/snapshot';
import { OperationDialog } from './OperationDialog';
import type { OperationChoices } from './OperationFields';
import { WAREHOUSE_OPERATIONS } from './operationForms';
import { MAX_ORDER_LINES, type AdjustmentReason, type OperationKey } from './operations';
import { keptForList, shownList } from './keptForList';
import { choiceOptionsOf } from '@/components/ChoiceSelect';
import { CountsPanel, OrdersPanel, StockPanel, lookups, type Lookups } from './WarehousePanels';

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
// Each snapshot's list is kept beside its products for the next opening.
const activeByProducts = new WeakMap<ProductRow[], { signature: string; list: ProductRow[] }>();

function useActiveProducts(products: ProductRow[]): ProductRow[] {
  const kept = useRef<{ signature: string; list: ProductRow[] } | null>(null);
  return useMemo(() => {
    const known = activeByProducts.get(products);
    if (known !== undefined) {
      kept.current = known;
      return known.list;
    }
    const list = products.filter((product) => !product.archived);
    const signature = list.map((product) => `${product.id}\u0001${product.sku}\u0001${product.name}\u0001${product.unit}`).join('\u0002');
    const next = kept.current?.signature === signature ? kept.current : { signature, list };
    kept.current = next;
    activeByProducts.set(products, next);
    return next.list;
  }, [products]);
}

// The lookups of product codes and location names, kept as the same object
// while a new snapshot leaves every code and every location as they were
// (a receipt changes quantities only): what the tables work out from them
// is then not worked out again. Each snapshot's lookups are kept beside its
// products for the next opening.
interface KeptLookups {
  locations: readonly LocationRow[];
  codes: Map<number, string>;
  names: Lookups;
}
const lookupsByProducts = new WeakMap<readonly ProductRow[], KeptLookups>();

function useLookups(locations: readonly LocationRow[], products: readonly ProductRow[]): Lookups {
  const kept = useRef<KeptLookups | null>(null);
  return useMemo(() => {
    const known = lookupsByProducts.get(products);
    if (known?.locations === locations) {
      kept.current = known;
      return known.names;
    }
    const codes = new Map(products.map((product) => [product.id, product.sku]));
    const previous = kept.current;
    const next = previous !== null && previous.locations === locations && sameEntries(previous.codes, codes) ? previous : { locations, codes, names: lookups(locations, codes) };
    kept.current = next;
    lookupsByProducts.set(products, next);
    return next.names;
  }, [locations, products]);
}

function sameEntries<K, V>(a: ReadonlyMap<K, V>, b: ReadonlyMap<K, V>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value) return false;
  return true;
}

// The option lists of the operation dialog, built once for each list of
// active products.
const productValue = (product: ProductRow) => String(product.id);
const productOptions = keptForList((activeProducts: ProductRow[]) => choiceOptionsOf(activeProducts, productValue, (product) => `${product.sku} / ${product.name}`));
const orderLineOptions = keptForList((activeProducts: ProductRow[]) =>
  choiceOptionsOf(activeProducts, productValue, (product) => `${product.sku} / ${product.name} (${product.unit})`),
);

// The orders grouped, the open groups and the open lines, each kept beside
// the list it comes from.
const keptGroups = keptForList(orderGroups);
const keptOpenGroups = keptForList(openGroups);
const keptOpenLines = keptForList((orders: OrderRow[]) => orders.filter(isOpenLine));

// What the operation dialog has chosen so far; `reset` starts a new
// operation from the default location and the first active product.
function useOperationChoices(): { choices: OperationChoices; reset: (location: number, product: number) => void } {
  const [productId, setProductId] = useState(0);
  const [locationId, setLocationId] = useState(0);
  const [groupKey, setGroupKey] = useState('');
  const [lineKeys, setLineKeys] = useState([0]);
  const lineCounter = useRef(1);
  const [reason, setReason] = useState<AdjustmentReason>('Damaged');

  const addLine = useCallback(() => {
    const key = lineCounter.current;
    lineCounter.current += 1;
    setLineKeys((keys) => (keys.length < MAX_ORDER_LINES ? [...keys, key] : keys));
  }, []);
  const removeLine = useCallback((key: number) => setLineKeys((keys) => (keys.length > 1 ? keys.filter((item) => item !== key) : keys)), []);

  const reset = (location: number, product: number) => {
    setLocationId(location);
    setProductId(product);
    setLineKeys([0]);
    setGroupKey('');
    setReason('Damaged');
  };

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
  return { choices, reset };
}

export function WarehousePage() {
  const { snapshot, defaultLocation, showToast, refreshSnapshot, workspaceKey } = useWorkspace();
  const data = snapshot.operations;
  const businessName = useUser().user.business ?? '';
  const [operation, setOperation] = useState<OperationKey>('location');
  const [open, setOpen] = useState(false);
  const [openings, setOpenings] = useState(0);
  const { busy: saving, running, run: runWrite } = useWrite();
  const [error, setError] = useState('');
  const [printError, setPrintError] = useState('');
  const { choices, reset } = useOperationChoices();

  const products = shownList(workspaceKey, 'products', snapshot.products);
  const activeProducts = useActiveProducts(products);
  const locations = shownList(workspaceKey, 'locations', data.locations);
  const balances = shownList(workspaceKey, 'balances', data.balances);
  const orders = shownList(workspaceKey, 'orders', data.orders);
  const counts = shownList(workspaceKey, 'counts', data.counts);
  const documents = shownList(workspaceKey, 'documents', data.documents);
  const fulfillments = shownList(workspaceKey, 'fulfillments', data.fulfillments);
  const names = useLookups(locations, products);
  const groups = keptGroups(orders);

  useLayoutEffect(() => console.timeStamp('warehouse snapshot drawn'), [data]);

  const start = (key: OperationKey) => {
    setOperation(key);
    reset(defaultLocation, activeProducts[0]?.id ?? 0);
    setError('');
    setOpenings((count) => count + 1);
    setOpen(true);
  };

  const close = () => {
    if (!running()) setOpen(false);
  };

  const run = (payload: WarehouseOperation) =>
    runWrite(async () => {
      setError('');
      try {
        // Marks in a DevTools trace, by which the page benchmark times the
        // steps of an operation; nothing is kept in the page.
        console.timeStamp('warehouse operation sent');
        await warehouseOperation(payload);
        console.timeStamp('warehouse operation answered');
        showToast('Warehouse operation saved');
        await refreshSnapshot();
        setOpen(false);
      } catch (failure) {
        setError(failureText(failure));
      }
    });

  const print = useSteadyHandler((group: OrderGroup, title: DocumentTitle, batch?: FulfillmentBatch) => {
    setPrintError('');
    const lines = batch ? group.lines.filter((line) => batch.rows.some((row) => row.order_id === line.id)) : group.lines;
    try {
      const sources = { products, documents: data.documents, partners: data.partners, locations: data.locations, businessName };
      printOrderDocument(assembleOrderDocument(sources, lines, title, batch));
    } catch (failure) {
      setPrintError(failureText(failure));
    }
  });

  return (
    <div className="warehouse-page">
      <OperationPicker disabled={saving} onStart={start} />
      {open && (
        <OperationDialog
          key={openings}
          operation={operation}
          data={data}
          activeProducts={activeProducts}
          productOptions={productOptions(activeProducts)}
          orderLineOptions={orderLineOptions(activeProducts)}
          openLines={keptOpenLines(orders)}
          openGroups={keptOpenGroups(groups)}
          names={names}
          choices={choices}
          saving={saving}
          error={error}
          setError={setError}
          onRun={(payload) => void run(payload)}
          onClose={close}
        />
      )}
      <StockPanel locations={locations} balances={balances} names={names} />
      <OrdersPanel documents={documents} fulfillments={fulfillments} groups={groups} names={names} printError={printError} onPrint={print} />
      <CountsPanel counts={counts} names={names} />
    </div>
  );
}

function OperationPicker({ disabled, onStart }: { disabled: boolean; onStart: (key: OperationKey) => void }) {
  return (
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
              disabled={disabled}
              onClick={() => onStart(key)}
            >
              <Icon size={20} aria-hidden="true" />
              {label}
            </button>
          );
        })}
      </div>
    </section>
  );
}
