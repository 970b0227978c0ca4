// The order lines of a purchase or sales order: one row per line key, each
// a product and a quantity, and "Add line" under them.
import { X } from 'lucide-react';
import { memo, useState } from 'react';
import { MAX_ORDER_LINES } from './operations';
import { ChoiceSelect, type ChoiceOptions } from '@/components/ChoiceSelect';

// The line keys in display order and what changes them.
export interface LineKeys {
  lineKeys: number[];
  addLine: () => void;
  removeLine: (key: number) => void;
}

export function OrderLines({ lines, options }: { lines: LineKeys; options: ChoiceOptions }) {
  const single = lines.lineKeys.length === 1;
  return (
    <div className="order-line-list full">
      {lines.lineKeys.map((key, index) => (
        <OrderLine key={key} lineKey={key} number={index + 1} single={single} options={options} onRemove={lines.removeLine} />
      ))}
      <button type="button" className="button secondary compact" disabled={lines.lineKeys.length >= MAX_ORDER_LINES} onClick={lines.addLine}>
        Add line
      </button>
    </div>
  );
}

interface OrderLineProps {
  lineKey: number;
  number: number;
  single: boolean;
  options: ChoiceOptions;
  onRemove: (key: number) => void;
}

// Memoised: a new snapshot with the same products leaves every line as it
// is.
const OrderLine = memo(function OrderLine({ lineKey, number, single, options, onRemove }: OrderLineProps) {
  const [chosen, setChosen] = useState('');
  return (
    <div className="order-line">
      <label>
        Product {number}
        <ChoiceSelect name={`product-${lineKey}`} required value={chosen} options={options} placeholder="Select product" onChange={(event) => setChosen(event.target.value)} />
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
