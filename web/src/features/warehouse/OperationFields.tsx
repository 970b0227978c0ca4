// The inputs of the operation dialog, one small component per kind of
// field in the operations table, and `renderField`, which draws one entry
// of that table from what the dialog holds.
import { ScanBarcode } from 'lucide-react';
import { memo, useMemo, useState, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import type { DocumentRow, LocationRow, OperationsSnapshot, OrderRow, PartnerKind, PartnerRow, ProductRow } from '@/lib/snapshot';
import { groupReference, type OrderGroup } from './documents/orderGroups';
import type { OperationField } from './operationForms';
import { ADJUSTMENT_REASONS, MANY_MATCHES, NO_MATCH, onHand, scanMatches, type AdjustmentReason } from './operations';
import { OrderLines, type LineKeys } from './OrderLines';
import { ChoiceSelect, choiceOptionsOf, type ChoiceOptions } from '@/components/ChoiceSelect';
import type { Lookups } from './WarehousePanels';

// What the dialog has chosen so far, kept by the page across snapshots.
export interface OperationChoices extends LineKeys {
  productId: number;
  setProductId: (id: number) => void;
  locationId: number;
  setLocationId: (id: number) => void;
  groupKey: string;
  setGroupKey: (key: string) => void;
  reason: AdjustmentReason;
  setReason: (reason: AdjustmentReason) => void;
}

// Everything a field may draw from.
export interface FieldContext {
  data: OperationsSnapshot;
  names: Lookups;
  choices: OperationChoices;
  activeProducts: ProductRow[];
  // Option lists, memoised per product list so a refresh keeps them.
  productOptions: ChoiceOptions;
  orderLineOptions: ChoiceOptions;
  openLines: OrderRow[];
  openGroups: OrderGroup[];
  shownGroup: OrderGroup | undefined;
  scanField: RefObject<HTMLInputElement>;
  unitsField: RefObject<HTMLInputElement>;
  onScanned: (productId: number) => void;
  onScanMiss: (text: string) => void;
}

type FieldOf<K extends OperationField['kind']> = Extract<OperationField, { kind: K }>;
type FieldViews = { [K in OperationField['kind']]: (field: FieldOf<K>, context: FieldContext) => ReactNode };

const FIELD_VIEWS: FieldViews = {
  name: (field) => <NameField label={field.label} />,
  openOrder: (field, { data, names, choices, openGroups, shownGroup }) =>
    shownGroup && (
      <OpenOrderField
        label={field.label}
        groups={openGroups}
        shown={shownGroup}
        documents={data.documents}
        productCode={names.productCode}
        onChoose={choices.setGroupKey}
      />
    ),
  openLine: (field, { data, names, openLines }) =>
    openLines.length > 0 && <OpenLineField label={field.label} lines={openLines} documents={data.documents} productCode={names.productCode} />,
  scan: (field, context) => (
    <ScanField field={field} inputRef={context.scanField} products={context.activeProducts} onFound={context.onScanned} onMiss={context.onScanMiss} />
  ),
  product: (field, { choices, productOptions }) => (
    <ProductChoice label={field.label} value={choices.productId} options={productOptions} onChange={choices.setProductId} />
  ),
  location: (field, { data, choices }) => (
    <LocationField label={field.label} locations={data.locations} value={choices.locationId} onChange={choices.setLocationId} />
  ),
  destination: (field, { data, choices }) => <DestinationField label={field.label} locations={data.locations} from={choices.locationId} />,
  partner: (field, { data }) => <PartnerFields field={field} partners={data.partners} />,
  reason: (field, { choices }) => <ReasonField label={field.label} value={choices.reason} onChange={choices.setReason} />,
  direction: (field, { choices }) => choices.reason === 'Other' && <DirectionField label={field.label} />,
  reference: (field) => <ReferenceField label={field.label} required={field.required} />,
  notes: (field) => <NotesField label={field.label} />,
  orderLines: (_, { choices, orderLineOptions }) => <OrderLines lines={choices} options={orderLineOptions} />,
  units: (field, { unitsField }) => <UnitsField label={field.label} min={field.min} inputRef={unitsField} />,
  recordedOnHand: (field, { data, choices }) => (
    <p className="recorded-on-hand">
      {field.label}
      {onHand(data.balances, choices.productId, choices.locationId)}
    </p>
  ),
};

export function renderField(field: OperationField, context: FieldContext): ReactNode {
  const view = FIELD_VIEWS[field.kind] as (field: OperationField, context: FieldContext) => ReactNode;
  return view(field, context);
}

function NameField({ label }: { label: string }) {
  return (
    <label className="full">
      {label}
      <input name="name" required maxLength={150} />
    </label>
  );
}

interface OpenOrderProps {
  label: string;
  groups: OrderGroup[];
  shown: OrderGroup;
  documents: DocumentRow[];
  productCode: (id: number) => string;
  onChoose: (key: string) => void;
}

// The open order to receive or dispatch, then one number per open line.
function OpenOrderField({ label, groups, shown, documents, productCode, onChoose }: OpenOrderProps) {
  const options = useMemo(
    () =>
      choiceOptionsOf(
        groups.filter((group) => group.lines[0] !== undefined),
        (group) => group.key,
        (group) => {
          const first = group.lines[0] as OrderRow;
          return `${groupReference(first, documents)} / ${first.partner} / ${first.kind === 'purchase' ? 'Receive' : 'Dispatch'}`;
        },
      ),
    [groups, documents],
  );
  return (
    <>
      <label className="full">
        {label}
        <ChoiceSelect name="fulfillment" value={shown.key} options={options} onChange={(event) => onChoose(event.target.value)} />
      </label>
      {shown.lines.map((line) => {
        const outstanding = line.ordered - line.fulfilled;
        return (
          <label key={`${shown.key}-${line.id}`}>
            {productCode(line.product)} ({outstanding} outstanding)
            <input name={`fulfill-${line.id}`} type="number" min={0} max={outstanding} step={1} placeholder="0" />
          </label>
        );
      })}
    </>
  );
}

interface OpenLineProps {
  label: string;
  lines: OrderRow[];
  documents: DocumentRow[];
  productCode: (id: number) => string;
}

function OpenLineField({ label, lines, documents, productCode }: OpenLineProps) {
  const options = useMemo(
    () =>
      choiceOptionsOf(
        lines,
        (line) => String(line.id),
        (line) => `${groupReference(line, documents)} / ${productCode(line.product)} / ${line.ordered - line.fulfilled} outstanding`,
      ),
    [lines, documents, productCode],
  );
  // The first line until another is chosen, and again when a refresh takes
  // the chosen one away.
  const [chosen, setChosen] = useState('');
  const value = options.byValue.has(chosen) ? chosen : String(lines[0]?.id ?? '');
  return (
    <label className="full">
      {label}
      <ChoiceSelect name="order" required value={value} options={options} onChange={(event) => setChosen(event.target.value)} />
    </label>
  );
}

interface ScanFieldProps {
  field: { label: string; button: string };
  inputRef: RefObject<HTMLInputElement>;
  products: ProductRow[];
  onFound: (productId: number) => void;
  onMiss: (text: string) => void;
}

// Never sent: Enter looks the code up instead of submitting the form.
function ScanField({ field, inputRef, products, onFound, onMiss }: ScanFieldProps) {
  const scan = () => {
    const input = inputRef.current;
    if (!input) return;
    const found = scanMatches(input.value, products);
    if (found === null) return;
    const [match] = found;
    if (found.length === 1 && match !== undefined) {
      input.value = '';
      onFound(match.id);
      return;
    }
    onMiss(found.length === 0 ? NO_MATCH : MANY_MATCHES);
    input.select();
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    scan();
  };
  return (
    <div className="scan-field full">
      <label>
        {field.label}
        <input ref={inputRef} autoComplete="off" onKeyDown={onKey} />
      </label>
      <button type="button" className="button secondary" onClick={scan}>
        <ScanBarcode size={16} aria-hidden="true" />
        {field.button}
      </button>
    </div>
  );
}

interface ProductChoiceProps {
  label: string;
  value: number;
  options: ChoiceOptions;
  onChange: (id: number) => void;
}

const ProductChoice = memo(function ProductChoice({ label, value, options, onChange }: ProductChoiceProps) {
  return (
    <label className="product-choice">
      {label}
      <ChoiceSelect required value={value ? String(value) : ''} options={options} placeholder="Select product" onChange={(event) => onChange(Number(event.target.value))} />
    </label>
  );
});

interface LocationFieldProps {
  label: string;
  locations: LocationRow[];
  value: number;
  onChange: (id: number) => void;
}

function LocationField({ label, locations, value, onChange }: LocationFieldProps) {
  return (
    <label>
      {label}
      <select required value={value} onChange={(event) => onChange(Number(event.target.value))}>
        {locations.map((location) => (
          <option key={location.id} value={location.id}>
            {location.name}
          </option>
        ))}
      </select>
    </label>
  );
}

// Every location but the one stock leaves; drawn afresh when that one
// changes, so the first remaining location is chosen again.
function DestinationField({ label, locations, from }: { label: string; locations: LocationRow[]; from: number }) {
  return (
    <label>
      {label}
      <select key={from} name="destination" required>
        {locations
          .filter((location) => location.id !== from)
          .map((location) => (
            <option key={location.id} value={location.id}>
              {location.name}
            </option>
          ))}
      </select>
    </label>
  );
}

interface PartnerFieldsProps {
  field: { partnerKind: PartnerKind; savedLabel: string; nameLabel: string };
  partners: PartnerRow[];
}

// A saved partner of the order's kind, or a name typed: choosing a saved
// one writes its name and locks the name field.
function PartnerFields({ field, partners }: PartnerFieldsProps) {
  const [saved, setSaved] = useState('');
  const [name, setName] = useState('');
  const savedPartners = partners.filter((partner) => partner.kind === field.partnerKind);
  const choose = (value: string) => {
    setSaved(value);
    setName(value === '' ? '' : (savedPartners.find((partner) => String(partner.id) === value)?.name ?? ''));
  };
  return (
    <>
      <label>
        {field.savedLabel}
        <select name="partner_id" value={saved} onChange={(event) => choose(event.target.value)}>
          <option value="">Enter a name manually</option>
          {savedPartners.map((partner) => (
            <option key={partner.id} value={partner.id}>
              {partner.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        {field.nameLabel}
        <input name="partner" required maxLength={200} value={name} readOnly={saved !== ''} onChange={(event) => setName(event.target.value)} />
      </label>
    </>
  );
}

function ReasonField({ label, value, onChange }: { label: string; value: AdjustmentReason; onChange: (reason: AdjustmentReason) => void }) {
  return (
    <label>
      {label}
      <select value={value} onChange={(event) => onChange(event.target.value as AdjustmentReason)}>
        {ADJUSTMENT_REASONS.map((reason) => (
          <option key={reason} value={reason}>
            {reason}
          </option>
        ))}
      </select>
    </label>
  );
}

function DirectionField({ label }: { label: string }) {
  return (
    <label>
      {label}
      <select name="direction" defaultValue="decrease">
        <option value="decrease">Decrease stock</option>
        <option value="increase">Increase stock</option>
      </select>
    </label>
  );
}

function ReferenceField({ label, required }: { label: string; required: boolean }) {
  return (
    <label>
      {label}
      <input name="reference" required={required} maxLength={200} />
    </label>
  );
}

function NotesField({ label }: { label: string }) {
  return (
    <label className="full">
      {label}
      <input name="notes" maxLength={500} />
    </label>
  );
}

function UnitsField({ label, min, inputRef }: { label: string; min: number; inputRef: RefObject<HTMLInputElement> }) {
  return (
    <label>
      {label}
      <input ref={inputRef} name="quantity" type="number" required min={min} max={1_000_000_000} step={1} />
    </label>
  );
}
