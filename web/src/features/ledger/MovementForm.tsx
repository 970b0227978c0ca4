// The movement dialog's fields (a receipt into or an issue out of one
// location), and the warehouse operation read from them.
import { useState } from 'react';
import { ChoiceSelect, choiceOptionsOf } from '@/components/ChoiceSelect';
import type { WarehouseOperation } from '@/lib/api';
import type { LocationRow, ProductRow } from '@/lib/snapshot';

interface MovementFieldsProps {
  products: ProductRow[];
  locations: LocationRow[];
  defaultLocation: number;
}

export function MovementFields({ products, locations, defaultLocation }: MovementFieldsProps) {
  // The lists as they stood when the dialog opened.
  const [choices] = useState(() => ({
    productOptions: choiceOptionsOf(
      products,
      (product) => String(product.id),
      (product) => `${product.name} · ${product.sku} · ${product.quantity} on hand`,
    ),
    locations,
  }));
  const [productId, setProductId] = useState(() => String(products[0]?.id ?? ''));
  return (
    <>
      <label className="full">
        Product
        <ChoiceSelect name="product" required data-autofocus value={productId} options={choices.productOptions} onChange={(event) => setProductId(event.target.value)} />
      </label>
      <label>
        Stock location
        <select name="location" defaultValue={defaultLocation}>
          {choices.locations.map((location) => (
            <option key={location.id} value={location.id}>
              {location.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        Movement
        <select name="direction" defaultValue="receive">
          <option value="receive">Receive stock</option>
          <option value="issue">Issue stock</option>
        </select>
      </label>
      <label>
        Quantity (whole units)
        <input name="quantity" type="number" required min={1} max={1_000_000_000} step={1} />
      </label>
      <label className="full">
        Reason / reference
        <textarea name="reason" required maxLength={500} rows={3} placeholder="e.g. Opening balance, GRN reference, dispatch reference" />
      </label>
    </>
  );
}

export function movementOperation(form: HTMLFormElement): WarehouseOperation {
  const data = new FormData(form);
  const quantity = Number(data.get('quantity'));
  return {
    action: 'move',
    product: Number(data.get('product')),
    location: Number(data.get('location')),
    quantity: data.get('direction') === 'issue' ? -quantity : quantity,
    reference: String(data.get('reason') ?? ''),
  };
}
