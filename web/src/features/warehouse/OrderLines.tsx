// The order lines of a purchase or sales order: one row per line key, each
// a product and a quantity, and "Add line" under them.
import { X } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { ChoiceSelect, type ChoiceOptions } from '@/components/ChoiceSelect';
import { useSteadyHandler } from '@/hooks/useSteadyHandler';
import { MAX_ORDER_LINES } from './operations';

// The line keys in display order and what changes them.
export interface LineKeys {
  lineKeys: number[];
  addLine: () => void;
  removeLine: (key: number) => void;
}

export function OrderLines({ lines, options }: { lines: LineKeys; options: ChoiceOptions }) {
  const single = lines.lineKeys.length === 1;
  // A line added or removed by its button leaves the keyboard at the line
  // the person goes on with: the added line's product, or the product of
  // the line that took the removed one's place (else the one above it).
  // Left on the removed button, the focus would fall out of the dialog.
  const list = useRef<HTMLDivElement>(null);
  const focusLine = useRef<number | null>(null);
  useEffect(() => {
    const index = focusLine.current;
    focusLine.current = null;
    const key = index === null ? undefined : lines.lineKeys[Math.min(index, lines.lineKeys.length - 1)];
    if (key !== undefined) list.current?.querySelector<HTMLSelectElement>(`select[name="product-${key}"]`)?.focus();
  }, [lines.lineKeys]);
  const add = () => {
    focusLine.current = lines.lineKeys.length;
    lines.addLine();
  };
  // Steady, so that the memoised lines are not drawn again with it.
  const remove = useSteadyHandler((key: number) => {
    focusLine.current = lines.lineKeys.indexOf(key);
    lines.removeLine(key);
  });
  return (
    <div className="order-line-list full" ref={list}>
      {lines.lineKeys.map((key, index) => (
        <OrderLine key={key} lineKey={key} number={index + 1} single={single} options={options} onRemove={remove} />
      ))}
      <button type="button" className="button secondary compact" disabled={lines.lineKeys.length >= MAX_ORDER_LINES} onClick={add}>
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
