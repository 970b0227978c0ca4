// The Overview dashboard, computed in the page from the current snapshot:
// six figures, the next step, the movement pulse, catalogue health, the
// replenishment list, the order pipeline, the latest movements and the
// stock per location. It sends no request of its own. A refresh that
// brings the same snapshot draws only what tells the moment (the updated
// time and the pulse's check of its days): the figures are worked out once
// per snapshot and the cards are drawn again only for a new one.
import {
  ArrowDownLeft, ArrowLeftRight, ArrowRight, ArrowUpRight, Boxes, ClipboardList, PackagePlus, Plus, RefreshCw,
  ShoppingCart, Truck, Wallet, type LucideIcon,
} from 'lucide-react';
import { memo, useMemo } from 'react';
import { type WorkspacePageName, formatMoney, formatWhole } from '@/lib/workspace';
import type { InventorySnapshot } from '@/lib/snapshot';
import { useSteadyHandler } from '@/hooks/useSteadyHandler';
import { useWorkspace } from '@/hooks/useWorkspace';
import { useWrite } from '@/hooks/useWrite';
import { locationFigures, overviewFigures, roundHalfUp, type LocationFigures, type OverviewFigures } from './figures';
import { PulseCard } from './PulseCard';

interface OverviewPageProps {
  snapshot: InventorySnapshot;
  lastUpdated: number | null;
  refreshSnapshot: () => Promise<void>;
  onNavigate: (page: WorkspacePageName) => void;
  onOpenProduct: (sku: string) => void;
  onAddProduct: () => void;
  onRecordMovement: () => void;
}

const time = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
const activityTime = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function OverviewPage() {
  const { snapshot, lastUpdated, refreshSnapshot, navigate, openProductBySku, openProductDialog, openMovementDialog } = useWorkspace();
  // Its links lead to long pages, which would open where this one was
  // scrolled to: the window goes to its top in the same turn, before
  // anything is painted.
  const onNavigate = useSteadyHandler((name: WorkspacePageName) => {
    window.scrollTo(0, 0);
    navigate(name);
  });
  const onOpenProduct = useSteadyHandler(openProductBySku);
  const onAddProduct = useSteadyHandler(() => openProductDialog(null));
  const onRecordMovement = useSteadyHandler(openMovementDialog);
  return (
    <OverviewDashboard
      snapshot={snapshot}
      lastUpdated={lastUpdated}
      refreshSnapshot={refreshSnapshot}
      onNavigate={onNavigate}
      onOpenProduct={onOpenProduct}
      onAddProduct={onAddProduct}
      onRecordMovement={onRecordMovement}
    />
  );
}

function OverviewDashboard(props: OverviewPageProps) {
  const { snapshot, lastUpdated, refreshSnapshot, onNavigate, onOpenProduct, onAddProduct, onRecordMovement } = props;
  const { products, movements, operations } = snapshot;
  const figures = useMemo(() => overviewFigures(products, operations), [products, operations]);
  const places = useMemo(() => locationFigures(operations.locations, operations.balances), [operations]);
  const { busy: refreshing, run } = useWrite();
  const anyProduct = products.length > 0;

  const refresh = () => run(refreshSnapshot);

  return (
    <div className="overview">
      <div className="overview-toolbar">
        <span className="overview-updated">
          <span className="overview-status-dot" aria-hidden="true" />
          {lastUpdated === null ? 'Inventory snapshot' : `Snapshot updated ${time.format(lastUpdated)}`}
        </span>
        <button type="button" className="button secondary compact" disabled={refreshing} onClick={() => void refresh()}>
          <RefreshCw size={14} aria-hidden="true" className={refreshing ? 'overview-spin' : undefined} />
          {refreshing ? 'Refreshing…' : 'Refresh'}
        </button>
      </div>
      <Metrics figures={figures} />
      <NextMove figures={figures} anyProduct={anyProduct} onAddProduct={onAddProduct} onRecordMovement={onRecordMovement} onNavigate={onNavigate} />
      <div className="overview-grid">
        <PulseCard movements={movements} lastUpdated={lastUpdated} />
        <HealthCard figures={figures} productCount={products.length} onNavigate={onNavigate} />
        <AttentionCard figures={figures} onOpenProduct={onOpenProduct} onNavigate={onNavigate} />
        <PipelineCard figures={figures} onNavigate={onNavigate} />
        <ActivityCard snapshot={snapshot} anyProduct={anyProduct} onNavigate={onNavigate} onRecordMovement={onRecordMovement} />
        <LocationsCard places={places} onHand={figures.onHand} onNavigate={onNavigate} />
      </div>
    </div>
  );
}

const LocationsCard = memo(function LocationsCard({ places, onHand: total, onNavigate }: { places: LocationFigures[]; onHand: number; onNavigate: (page: WorkspacePageName) => void }) {
  return (
    <section className="overview-card" aria-labelledby="ov-locations">
      <p className="eyebrow">WAREHOUSE NETWORK</p>
      <h2 id="ov-locations">Where your stock lives</h2>
      {places.length === 0 ? (
        <div className="overview-empty">
          <strong>Make room for your stock</strong>
          <p>Create a warehouse or bin to organize inventory by location.</p>
        </div>
      ) : (
        <ul className="overview-locations">
          {places.map(({ location, onHand, reserved }) => {
            const share = total > 0 ? Math.min(100, Math.max(0, (onHand / total) * 100)) : 0;
            return (
              <li key={location.id}>
                <div className="overview-location-head">
                  <strong>{location.name}</strong>
                  <span>{formatWhole(onHand)} units</span>
                </div>
                <div className="overview-meter" aria-hidden="true">
                  <span style={{ width: `${share}%` }} />
                </div>
                <small>
                  {formatWhole(onHand - reserved)} available · {formatWhole(reserved)} reserved
                </small>
              </li>
            );
          })}
        </ul>
      )}
      <LinkButton onClick={() => onNavigate('Warehouse')}>Open warehouses</LinkButton>
    </section>
  );
});

function LinkButton({ onClick, children, disabled }: { onClick: () => void; children: React.ReactNode; disabled?: boolean }) {
  return (
    <button type="button" className="overview-link" disabled={disabled} onClick={onClick}>
      {children}
      <ArrowRight size={13} aria-hidden="true" />
    </button>
  );
}

function Metric({ label, value, detail, tone, Icon }: { label: string; value: string; detail: string; tone: string; Icon: LucideIcon }) {
  return (
    <div className={`overview-metric ${tone}`}>
      <span className="overview-icon" aria-hidden="true">
        <Icon size={17} />
      </span>
      <p className="overview-metric-label">{label}</p>
      <strong className="overview-figure" style={{ '--figure-length': value.length } as React.CSSProperties}>
        {value}
      </strong>
      <small>{detail}</small>
    </div>
  );
}

const Metrics = memo(function Metrics({ figures: f }: { figures: OverviewFigures }) {
  return (
    <div className="overview-metrics">
      <Metric label="Available stock" value={formatWhole(f.available)} detail={`${formatWhole(f.onHand)} units on hand`} tone="blue" Icon={Boxes} />
      <Metric label="Total inventory value at cost" value={formatMoney(f.valueAtCost)} detail={`Retail value ${formatMoney(f.retailValue)}`} tone="green" Icon={Wallet} />
      <Metric label="Estimated reorder cost" value={formatMoney(f.reorderCost)} detail="After open purchase orders" tone="amber" Icon={ShoppingCart} />
      <Metric label="Reserved for orders" value={formatWhole(f.reserved)} detail={`${f.openSalesOrders} open sales orders`} tone="purple" Icon={ClipboardList} />
      <Metric label="Incoming stock" value={formatWhole(f.incoming)} detail={`${f.openPurchaseOrders} open purchase orders`} tone="green" Icon={Truck} />
      <Metric
        label="Products to review"
        value={formatWhole(f.attention.length)}
        detail={`${f.unavailable} unavailable · ${f.low} low stock`}
        tone="amber"
        Icon={PackagePlus}
      />
    </div>
  );
});

type NextMoveProps = { figures: OverviewFigures; anyProduct: boolean } & Pick<OverviewPageProps, 'onAddProduct' | 'onRecordMovement' | 'onNavigate'>;

const NextMove = memo(function NextMove({ figures, anyProduct, onAddProduct, onRecordMovement, onNavigate }: NextMoveProps) {
  let heading = 'Your available stock is above minimum levels.';
  let sentence = 'Keep receipts, dispatches, and warehouse transfers up to date.';
  if (!anyProduct) {
    heading = 'Build your inventory, one product at a time.';
    sentence = 'Add your first SKU, then record its opening stock to bring this dashboard to life.';
  } else if (figures.attention.length > 0) {
    heading = `${figures.attention.length} products need a stock review.`;
    sentence = 'Review shortages below, then receive stock or plan your next purchase.';
  }
  return (
    <section className="overview-action-strip" aria-labelledby="ov-next">
      <div>
        <p className="eyebrow">YOUR NEXT MOVE</p>
        <h2 id="ov-next">{heading}</h2>
        <p>{sentence}</p>
      </div>
      <div className="actions">
        {anyProduct ? (
          <button type="button" className="button primary" onClick={onRecordMovement}>
            <ArrowLeftRight size={15} aria-hidden="true" />
            Record stock
          </button>
        ) : (
          <button type="button" className="button primary" onClick={onAddProduct}>
            <Plus size={15} aria-hidden="true" />
            Add first product
          </button>
        )}
        <button type="button" className="button secondary" onClick={() => onNavigate('Warehouse')}>
          Warehouse
        </button>
      </div>
    </section>
  );
});

const HealthCard = memo(function HealthCard({ figures: f, productCount, onNavigate }: { figures: OverviewFigures; productCount: number; onNavigate: (page: WorkspacePageName) => void }) {
  const total = f.activeCount;
  const healthyAngle = total > 0 ? (f.healthy / total) * 360 : 0;
  const lowAngle = total > 0 ? healthyAngle + (f.low / total) * 360 : 0;
  const ring =
    total > 0
      ? `conic-gradient(var(--ov-green) 0deg ${healthyAngle}deg, var(--ov-amber) ${healthyAngle}deg ${lowAngle}deg, var(--ov-red) ${lowAngle}deg 360deg)`
      : 'var(--line)';
  return (
    <section className="overview-card overview-health" aria-labelledby="ov-health">
      <p className="eyebrow">CATALOGUE HEALTH</p>
      <h2 id="ov-health">Stock readiness</h2>
      <div className="overview-health-body">
        <div className="overview-donut" style={{ background: ring }}>
          <div>
            <strong>{total > 0 ? `${roundHalfUp((f.healthy * 100) / total)}%` : '—'}</strong>
            <small>{total > 0 ? 'healthy SKUs' : 'No products yet'}</small>
          </div>
        </div>
        <ul className="overview-legend">
          <li>
            <span className="overview-dot green" aria-hidden="true" />
            Healthy <strong>{f.healthy}</strong>
          </li>
          <li>
            <span className="overview-dot amber" aria-hidden="true" />
            Low stock <strong>{f.low}</strong>
          </li>
          <li>
            <span className="overview-dot red" aria-hidden="true" />
            Unavailable <strong>{f.unavailable}</strong>
          </li>
        </ul>
      </div>
      <p className="overview-note">Based on available units after reservations, compared with each product’s minimum.</p>
      <LinkButton onClick={() => onNavigate('Products')}>Explore {productCount} products</LinkButton>
    </section>
  );
});

const AttentionCard = memo(function AttentionCard({ figures: f, onOpenProduct, onNavigate }: { figures: OverviewFigures; onOpenProduct: (sku: string) => void; onNavigate: (page: WorkspacePageName) => void }) {
  const shown = f.attention.slice(0, 5);
  return (
    <section className="overview-card overview-attention" aria-labelledby="ov-attention">
      <div className="overview-card-head">
        <div>
          <p className="eyebrow">PRIORITY QUEUE</p>
          <h2 id="ov-attention">
            Replenishment watch <span className="overview-count">{f.attention.length}</span>
          </h2>
        </div>
        <LinkButton onClick={() => onNavigate('Warehouse')}>Plan stock</LinkButton>
      </div>
      {shown.length > 0 ? (
        <>
          <div className="table-wrap">
            <table>
              <thead>
                <tr>
                  <th scope="col">Product / SKU</th>
                  <th scope="col">Available</th>
                  <th scope="col">On order</th>
                  <th scope="col">Minimum</th>
                  <th scope="col">To order</th>
                </tr>
              </thead>
              <tbody>
                {shown.map((row) => (
                  <tr key={row.product.id}>
                    <td>
                      <button type="button" className="overview-product" onClick={() => onOpenProduct(row.product.sku)}>
                        <strong>{row.product.name}</strong>
                        <small>{row.product.sku}</small>
                      </button>
                    </td>
                    <td>
                      <span className={`overview-stock-pill ${row.available <= 0 ? 'red' : 'amber'}`}>{formatWhole(row.available)}</span>
                    </td>
                    <td>{formatWhole(row.incoming)}</td>
                    <td>{formatWhole(row.product.minimum)}</td>
                    <td>
                      <strong>{formatWhole(row.suggested)}</strong>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p className="overview-note">
            Showing {shown.length} of {f.attention.length} flagged products. To order restores the minimum after incoming purchases.
          </p>
        </>
      ) : f.activeCount > 0 ? (
        <div className="overview-empty">
          <strong>No shortages to chase</strong>
          <p>All products have available stock above their minimum.</p>
        </div>
      ) : (
        <div className="overview-empty">
          <strong>Your stock watch starts here</strong>
          <p>Add products and set minimum levels to track replenishment.</p>
        </div>
      )}
    </section>
  );
});

const PipelineCard = memo(function PipelineCard({ figures: f, onNavigate }: { figures: OverviewFigures; onNavigate: (page: WorkspacePageName) => void }) {
  const blocks = [
    { kind: 'purchase', title: 'Purchase orders', verb: 'receive', data: f.pipeline.purchase },
    { kind: 'sale', title: 'Sales orders', verb: 'dispatch', data: f.pipeline.sale },
  ] as const;
  return (
    <section className="overview-card" aria-labelledby="ov-pipeline">
      <p className="eyebrow">ORDER PIPELINE</p>
      <h2 id="ov-pipeline">Ready for the next step</h2>
      <div className="overview-pipeline">
        {blocks.map(({ kind, title, verb, data }) => (
          <div key={kind} className="overview-pipeline-block">
            <div className="overview-location-head">
              <strong>{title}</strong>
              <span>{data.lines} open</span>
            </div>
            <p className="overview-pipeline-figure">
              <strong>{formatWhole(data.outstanding)}</strong> units to {verb}
            </p>
            <progress max={100} value={data.percent} aria-label={`Fulfillment of open ${kind} orders`} />
            <small>{data.ordered > 0 ? `${formatWhole(data.fulfilled)} of ${formatWhole(data.ordered)} units fulfilled` : 'No open orders'}</small>
          </div>
        ))}
      </div>
      <LinkButton onClick={() => onNavigate('Warehouse')}>Manage orders</LinkButton>
    </section>
  );
});

const ActivityCard = memo(function ActivityCard({ snapshot, anyProduct, onNavigate, onRecordMovement }: { snapshot: InventorySnapshot; anyProduct: boolean; onNavigate: (page: WorkspacePageName) => void; onRecordMovement: () => void }) {
  const latest = snapshot.movements.slice(0, 5);
  return (
    <section className="overview-card" aria-labelledby="ov-activity">
      <div className="overview-card-head">
        <div>
          <p className="eyebrow">LATEST UPDATES</p>
          <h2 id="ov-activity">Activity ledger</h2>
        </div>
        <LinkButton onClick={() => onNavigate('Stock ledger')}>View all</LinkButton>
      </div>
      {latest.length > 0 ? (
        <ul className="overview-activity">
          {latest.map((movement) => {
            const incoming = movement.quantity > 0;
            return (
              <li key={movement.id}>
                <span className={`overview-activity-icon ${incoming ? 'green' : 'purple'}`} aria-hidden="true">
                  {incoming ? <ArrowDownLeft size={16} /> : <ArrowUpRight size={16} />}
                </span>
                <span className="overview-activity-text">
                  <strong>{movement.name}</strong>
                  <small>
                    {movement.reason} · {movement.location}
                  </small>
                  <small>{activityTime.format(Date.parse(movement.created_at))}</small>
                </span>
                <span className="overview-activity-quantity">
                  <strong>
                    {incoming ? '+' : ''}
                    {formatWhole(movement.quantity)}
                  </strong>{' '}
                  units
                </span>
              </li>
            );
          })}
        </ul>
      ) : (
        <div className="overview-empty">
          <strong>A clear record of every move</strong>
          <p>Record opening stock to start your inventory ledger.</p>
          <LinkButton disabled={!anyProduct} onClick={onRecordMovement}>
            Record stock
          </LinkButton>
        </div>
      )}
    </section>
  );
});
