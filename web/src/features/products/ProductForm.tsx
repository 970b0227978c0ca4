// The product dialog's fields, and the request fields read from them.
// Texts go as typed (the service trims them); numbers by the standard
// text-to-number conversion.
import type { ProductWrite } from '@/lib/api';
import type { ProductRow } from '@/lib/snapshot';
import { decimalOfText, priceProblem } from '@/lib/workspace';

export function ProductFields({ product, minimumStock }: { product: ProductRow | null; minimumStock: number }) {
  return (
    <>
      <label>
        Product name
        <input name="name" required maxLength={200} data-autofocus defaultValue={product?.name ?? ''} />
      </label>
      <label>
        SKU
        <input name="sku" required maxLength={80} defaultValue={product?.sku ?? ''} />
      </label>
      <label>
        Category
        <input name="category" maxLength={100} defaultValue={product?.category ?? ''} />
      </label>
      <label>
        Minimum stock
        <input name="minimum" type="number" required min={0} max={1_000_000_000} step={1} defaultValue={product?.minimum ?? minimumStock} />
      </label>
      <label>
        Unit of measurement
        <input name="unit" required maxLength={30} list="product-units" defaultValue={product?.unit ?? 'pcs'} />
        <datalist id="product-units">
          <option value="pcs" />
          <option value="kg" />
          <option value="box" />
        </datalist>
      </label>
      <label>
        Barcode
        <input
          name="barcode"
          maxLength={80}
          defaultValue={product?.barcode ?? ''}
          // A scanner ends its code with Enter; that only fills the field.
          onKeyDown={(event) => {
            if (event.key === 'Enter') event.preventDefault();
          }}
        />
      </label>
      <PriceField label="Cost price" name="cost_price" value={product?.cost_price ?? 0} />
      <PriceField label="Selling price" name="selling_price" value={product?.selling_price ?? 0} />
    </>
  );
}

// A price keeps every decimal it was given, as an import and the documents
// do. A price in cents keeps the step of a cent, so its arrows move it by
// one; a price with finer decimals takes any step, as the web view would
// otherwise refuse the form for it. A text that would be saved as another
// price is refused through the web view's own check, like its other limits.
function PriceField({ label, name, value }: { label: string; name: string; value: number }) {
  return (
    <label>
      {label}
      <input
        name={name}
        type="number"
        required
        min={0}
        step={priceStep(String(value))}
        defaultValue={value}
        onChange={(event) => {
          const field = event.currentTarget;
          field.step = priceStep(field.value);
          field.setCustomValidity(priceProblem(label, field.value) ?? '');
        }}
      />
    </label>
  );
}

function priceStep(text: string): string {
  const decimal = decimalOfText(text.trim());
  return decimal !== null && decimal.exponent < -2 ? 'any' : '0.01';
}

export function productRequestFields(form: HTMLFormElement): ProductWrite {
  const data = new FormData(form);
  const text = (name: string) => String(data.get(name) ?? '');
  return {
    name: text('name'),
    sku: text('sku'),
    category: text('category'),
    minimum: Number(text('minimum')),
    barcode: text('barcode'),
    unit: text('unit'),
    cost_price: Number(text('cost_price')),
    selling_price: Number(text('selling_price')),
  };
}
