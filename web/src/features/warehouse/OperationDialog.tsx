// The modal dialog of one warehouse operation. It is created afresh at each
// opening, never per snapshot: the lists follow each new snapshot while the
// typed values stay, and the values the service checks against (`expected`)
// are read from the newest snapshot at submit.
import { ScanBarcode, X } from 'lucide-react';
import { memo, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { FormDialog } from '@/components/FormDialog';
import type { WarehouseOperation } from '@/lib/api';
import { groupReference, type OrderGroup } from './documents/orderGroups';
import type { OperationsSnapshot, OrderRow, ProductRow } from '@/lib/snapshot';
import {
  ADJUSTMENT_REASONS, MANY_MATCHES, MAX_ORDER_LINES, NO_MATCH, hasLocation, hasProduct, hasReference, hasScan, isOrder, onHand,
  scanMatches, type AdjustmentReason, type OperationKey,
} from './operations';
import { OPERATION_FORMS } from './operationForms';
import type { Lookups } from './WarehousePanels';

// The options of an order line's product selection, and each by product id.
export interface OrderLineOptions {
  list: ReactNode[];
  byId: Map<string, ReactNode>;
}

export interface OperationChoices {
  productId: number;
  setProductId: (id: number) => void;
  locationId: number;
  setLocationId: (id: number) => void;
  groupKey: string;
  setGroupKey: (key: string) => void;
  lineKeys: number[];
  addLine: () => void;
  removeLine: (key: number) => void;
  reason: AdjustmentReason;
  setReason: (reason: AdjustmentReason) => void;
}

interface OperationDialogProps {
  operation: OperationKey;
  label: string;
  data: OperationsSnapshot;
  activeProducts: ProductRow[];
  // Option lists, memoised per product list so a refresh keeps them.
  productOptions: ReactNode;
  orderLineOptions: OrderLineOptions;
  openLines: OrderRow[];
  openGroups: OrderGroup[];
  names: Lookups;
  choices: OperationChoices;
  saving: boolean;
  error: string;
  setError: (text: string) => void;
  onRun: (payload: WarehouseOperation) => void;
  onClose: () => void;
}

export function OperationDialog(props: OperationDialogProps) {
  const { operation, label, data, activeProducts, openLines, openGroups, names, choices, saving, error, setError } = props;
  const scanField = useRef<HTMLInputElement>(null);
  const unitsField = useRef<HTMLInputElement>(null);
  const [savedPartner, setSavedPartner] = useState('');
  const [partnerName, setPartnerName] = useState('');

  const firstField = (dialog: HTMLDialogElement) =>
    scanField.current ?? dialog.querySelector<HTMLElement>('input:not([disabled]), select:not([disabled])');

  const needsOpenLine = operation === 'fulfill' || operation === 'cancel';
  const noOpenLine = needsOpenLine && openLines.length === 0;
  const blocked = noOpenLine || (!needsOpenLine && operation !== 'location' && activeProducts.length === 0);
  const shownGroup = openGroups.find((group) => group.key === choices.groupKey) ?? openGroups[0];
  const partnerKind = operation === 'purchase' ? 'supplier' : 'customer';
  const savedPartners = data.partners.filter((partner) => partner.kind === partnerKind);

  const scan = () => {
    const field = scanField.current;
    if (!field) return;
    const found = scanMatches(field.value, activeProducts);
    if (found === null) return;
    const [match] = found;
    if (found.length === 1 && match !== undefined) {
      choices.setProductId(match.id);
      setError('');
      field.value = '';
      unitsField.current?.focus();
      return;
    }
    setError(found.length === 0 ? NO_MATCH : MANY_MATCHES);
    field.select();
  };

  const onScanKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    scan();
  };

  const choosePartner = (value: string) => {
    setSavedPartner(value);
    setPartnerName(value === '' ? '' : (savedPartners.find((partner) => String(partner.id) === value)?.name ?? ''));
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    props.onRun(
      OPERATION_FORMS[operation].request({
        text: (name) => String(form.get(name) ?? ''),
        product: choices.productId,
        location: choices.locationId,
        reason: choices.reason,
        lineKeys: choices.lineKeys,
        partnerName,
        savedPartner,
        shownLines: shownGroup?.lines ?? [],
        balances: data.balances,
      }),
    );
  };

  return (
    <FormDialog
      id="warehouse-operation-dialog"
      className="operation-dialog"
      titleId="operation-heading"
      title={label}
      closeLabel="Close operation"
      busy={saving}
      onClose={props.onClose}
      initialFocus={firstField}
    >
      <form id="warehouse-operation-form" className="operation-form" aria-labelledby="operation-heading" onSubmit={submit}>
        {noOpenLine && (
          <p className="hint" role="status">
            No open orders available. Create a purchase or sales order to continue.
          </p>
        )}
        <fieldset disabled={saving}>
          <div className="warehouse-fields form-grid">
            {operation === 'location' && (
              <label className="full">
                Warehouse or bin name
                <input name="name" required maxLength={150} />
              </label>
            )}
            {operation === 'fulfill' && shownGroup && (
              <>
                <label className="full">
                  Open order
                  <select name="fulfillment" value={shownGroup.key} onChange={(event) => choices.setGroupKey(event.target.value)}>
                    {openGroups.map((group) => {
                      const first = group.lines[0];
                      if (first === undefined) return null;
                      return (
                        <option key={group.key} value={group.key}>
                          {groupReference(first, data.documents)} / {first.partner} / {first.kind === 'purchase' ? 'Receive' : 'Dispatch'}
                        </option>
                      );
                    })}
                  </select>
                </label>
                {shownGroup.lines.map((line) => {
                  const outstanding = line.ordered - line.fulfilled;
                  return (
                    <label key={`${shownGroup.key}-${line.id}`}>
                      {names.productCode(line.product)} ({outstanding} outstanding)
                      <input name={`fulfill-${line.id}`} type="number" min={0} max={outstanding} step={1} placeholder="0" />
                    </label>
                  );
                })}
              </>
            )}
            {operation === 'cancel' && openLines.length > 0 && (
              <label className="full">
                Open order line
                <select name="order" required>
                  {openLines.map((line) => (
                    <option key={line.id} value={line.id}>
                      {groupReference(line, data.documents)} / {names.productCode(line.product)} / {line.ordered - line.fulfilled} outstanding
                    </option>
                  ))}
                </select>
              </label>
            )}
            {hasScan(operation) && (
              <div className="scan-field full">
                <label>
                  Scan barcode or SKU
                  <input ref={scanField} autoComplete="off" onKeyDown={onScanKey} />
                </label>
                <button type="button" className="button secondary" onClick={scan}>
                  <ScanBarcode size={16} aria-hidden="true" />
                  Find product
                </button>
              </div>
            )}
            {hasProduct(operation) && <ProductChoice value={choices.productId} options={props.productOptions} onChange={choices.setProductId} />}
            {hasLocation(operation) && (
              <label>
                Stock location
                <select required value={choices.locationId} onChange={(event) => choices.setLocationId(Number(event.target.value))}>
                  {data.locations.map((location) => (
                    <option key={location.id} value={location.id}>
                      {location.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {operation === 'transfer' && (
              <label>
                Destination
                <select key={choices.locationId} name="destination" required>
                  {data.locations
                    .filter((location) => location.id !== choices.locationId)
                    .map((location) => (
                      <option key={location.id} value={location.id}>
                        {location.name}
                      </option>
                    ))}
                </select>
              </label>
            )}
            {isOrder(operation) && (
              <>
                <label>
                  Saved {partnerKind}
                  <select name="partner_id" value={savedPartner} onChange={(event) => choosePartner(event.target.value)}>
                    <option value="">Enter a name manually</option>
                    {savedPartners.map((partner) => (
                      <option key={partner.id} value={partner.id}>
                        {partner.name}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  {operation === 'purchase' ? 'Supplier' : 'Customer'} name
                  <input
                    name="partner"
                    required
                    maxLength={200}
                    value={partnerName}
                    readOnly={savedPartner !== ''}
                    onChange={(event) => setPartnerName(event.target.value)}
                  />
                </label>
              </>
            )}
            {operation === 'adjust' && (
              <label>
                Adjustment reason
                <select value={choices.reason} onChange={(event) => choices.setReason(event.target.value as AdjustmentReason)}>
                  {ADJUSTMENT_REASONS.map((reason) => (
                    <option key={reason} value={reason}>
                      {reason}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {operation === 'adjust' && choices.reason === 'Other' && (
              <label>
                Direction
                <select name="direction" defaultValue="decrease">
                  <option value="decrease">Decrease stock</option>
                  <option value="increase">Increase stock</option>
                </select>
              </label>
            )}
            {hasReference(operation) && (
              <label>
                {operation === 'adjust' ? 'Note (optional)' : 'Reference'}
                <input name="reference" required={operation !== 'adjust'} maxLength={200} />
              </label>
            )}
            {isOrder(operation) && (
              <label className="full">
                Notes
                <input name="notes" maxLength={500} />
              </label>
            )}
            {isOrder(operation) && <OrderLines choices={choices} options={props.orderLineOptions} />}
            {hasProduct(operation) && (
              <label>
                {operation === 'count' ? 'Physical count' : 'Units'}
                <input ref={unitsField} name="quantity" type="number" required min={operation === 'count' ? 0 : 1} max={1_000_000_000} step={1} />
              </label>
            )}
            {operation === 'count' && (
              <p className="recorded-on-hand">Recorded on hand: {onHand(data.balances, choices.productId, choices.locationId)}</p>
            )}
          </div>
          <div className="modal-actions">
            <button type="button" className="button secondary" onClick={props.onClose}>
              Cancel
            </button>
            <button type="submit" className="button primary" disabled={blocked}>
              {saving ? 'Saving…' : label}
            </button>
          </div>
        </fieldset>
        {error !== '' && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </form>
    </FormDialog>
  );
}

const ProductChoice = memo(function ProductChoice({ value, options, onChange }: { value: number; options: ReactNode; onChange: (id: number) => void }) {
  return (
    <label>
      Product
      <select required value={value || ''} onChange={(event) => onChange(Number(event.target.value))}>
        <option value="" disabled>
          Select product
        </option>
        {options}
      </select>
    </label>
  );
});

function OrderLines({ choices, options }: { choices: OperationChoices; options: OrderLineOptions }) {
  const single = choices.lineKeys.length === 1;
  return (
    <div className="order-line-list full">
      {choices.lineKeys.map((key, index) => (
        <OrderLine key={key} lineKey={key} number={index + 1} single={single} options={options} onRemove={choices.removeLine} />
      ))}
      <button type="button" className="button secondary compact" disabled={choices.lineKeys.length >= MAX_ORDER_LINES} onClick={choices.addLine}>
        Add line
      </button>
    </div>
  );
}

interface OrderLineProps {
  lineKey: number;
  number: number;
  single: boolean;
  options: OrderLineOptions;
  onRemove: (key: number) => void;
}

// Memoised: a new snapshot with the same products leaves every line as it
// is. A line lists every product only while its selection has the focus,
// and otherwise just its chosen one, so that 200 lines over a large
// catalogue stay within the page's memory.
const OrderLine = memo(function OrderLine({ lineKey, number, single, options, onRemove }: OrderLineProps) {
  const [chosen, setChosen] = useState('');
  const [listed, setListed] = useState(false);
  return (
    <div className="order-line">
      <label>
        Product {number}
        <select
          name={`product-${lineKey}`}
          required
          value={chosen}
          onFocus={() => setListed(true)}
          onMouseDown={() => setListed(true)}
          onBlur={() => setListed(false)}
          onChange={(event) => setChosen(event.target.value)}
        >
          <option value="" disabled>
            Select product
          </option>
          {listed ? options.list : (options.byId.get(chosen) ?? null)}
        </select>
      </label>
      <label>
        Quantity
        <input name={`quantity-${lineKey}`} type="number" required min={1} max={1_000_000_000} step={1} />
      </label>
      <button type="button" className="icon-button" aria-label={`Remove line ${number}`} disabled={single} onClick={() => onRemove(lineKey)}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
});
