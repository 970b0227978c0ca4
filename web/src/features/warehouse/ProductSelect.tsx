// A selection of one product out of the catalogue, as the operation dialog
// and each order line have it. It lists every product only while it has
// the focus (or is pressed on), and otherwise holds just its chosen one,
// which is all a closed select shows. A select of thousands of options is
// restyled option by option whenever its look changes: about 100 ms for
// 10,000 products in Chromium when the dialog's fields are disabled for a
// save, which the save's answer then waits behind. And 200 order lines over
// a large catalogue stay within the page's memory.
import { useState, type ReactNode, type SelectHTMLAttributes } from 'react';
import type { ProductRow } from '@/lib/snapshot';

// The options of a product selection, and each by product id.
export interface ProductOptions {
  list: ReactNode[];
  byId: Map<string, ReactNode>;
}

// One option per product, with `text` as its label.
export function productOptionsOf(products: ProductRow[], text: (product: ProductRow) => ReactNode): ProductOptions {
  const options = products.map(
    (product) =>
      [
        String(product.id),
        <option key={product.id} value={product.id}>
          {text(product)}
        </option>,
      ] as const,
  );
  return { list: options.map(([, option]) => option), byId: new Map(options) };
}

type ProductSelectProps = Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'children' | 'onFocus' | 'onMouseDown' | 'onBlur'> & {
  // The chosen product's id, or "" for none.
  value: string;
  options: ProductOptions;
};

export function ProductSelect({ value, options, ...select }: ProductSelectProps) {
  const [listed, setListed] = useState(false);
  // Left, the selection is drawn afresh with its chosen product only: taking
  // thousands of options out of it one by one took over half a second in
  // Chromium, where the new element costs a few milliseconds.
  const [drawing, setDrawing] = useState(0);
  const leave = () => {
    setListed(false);
    setDrawing((count) => count + 1);
  };
  return (
    <select key={drawing} {...select} value={value} onFocus={() => setListed(true)} onMouseDown={() => setListed(true)} onBlur={leave}>
      <option value="" disabled>
        Select product
      </option>
      {listed ? options.list : (options.byId.get(value) ?? null)}
    </select>
  );
}
