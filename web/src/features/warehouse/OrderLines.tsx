// The order lines of a purchase or sales order: one row per line key, each
// a product and a quantity, and "Add line" under them.
import { X } from 'lucide-react';
import { memo, useState, type ReactNode } from 'react';
import { MAX_ORDER_LINES } from './operations';

// The options of an order line's product selection, and each by product id.
export interface OrderLineOptions {
  list: ReactNode[];
  byId: Map<string, ReactNode>;
}

// The line keys in display order and what changes them.
export interface LineKeys {
  lineKeys: number[];
  addLine: () => void;
  removeLine: (key: number) => void;
}

export function OrderLines({ lines, options }: { lines: LineKeys; options: OrderLineOptions }) {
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
