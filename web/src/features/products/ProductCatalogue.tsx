// The product catalogue table: the listed products (active or archived,
// matching the search) with stock status, prices and row actions, drawn in
// a window of rows so that long catalogues stay quick.
import { Barcode, Package, PackageSearch } from 'lucide-react';
import { memo, useCallback, useMemo, type ReactNode } from 'react';
import { FindableRows } from '@/components/FindableRows';
import { type SizerCell } from '@/components/SizerRow';
import { WindowedTable } from '@/components/WindowedTable';
import type { ProductRow } from '@/lib/snapshot';
import { formatPrice, formatWhole } from '@/lib/workspace';
import { usePinnedActions } from '@/hooks/usePinnedActions';
import { useWindowedRows } from '@/hooks/useWindowedRows';
import { stockStatus } from './stockStatus';

export const PRODUCT_ROW_HEIGHT = 82;

interface ProductCatalogueProps {
  products: ProductRow[];
  search: string;
  showArchived: boolean;
  busy: boolean;
  onToggleArchived: () => void;
  onPrintLabels: (products: ProductRow[], shelf: boolean) => void;
  onEdit: (product: ProductRow) => void;
  onArchiveToggle: (product: ProductRow) => void;
}

function emptyMessage(search: string, showArchived: boolean): [string, string] {
  if (search !== '') return ['No matching products', 'Try a product name, SKU, or barcode.'];
  if (showArchived) return ['No archived products', 'Archived products appear here.'];
  return ['No active products', 'Add a product or import a CSV catalog.'];
}

// Memoised: a keystroke in the search box draws the page again, but this
// table only once its list has followed.
export const ProductCatalogue = memo(function ProductCatalogue({
  products,
  search,
  showArchived,
  busy,
  onToggleArchived,
  onPrintLabels,
  onEdit,
  onArchiveToggle,
}: ProductCatalogueProps) {
  const keyOf = useCallback((index: number) => products[index]?.id ?? -1, [products]);
  const rows = useWindowedRows(products.length, PRODUCT_ROW_HEIGHT, { keyOf });
  const textsOf = useCallback((index: number) => (products[index] ? productFindTexts(products[index]) : []), [products]);
  const sizers = useMemo(() => catalogueSizers(products), [products]);
  const pinActions = usePinnedActions();
  const nothing = products.length === 0;
  const [heading, text] = emptyMessage(search, showArchived);
  return (
    <section className="panel windowed" aria-labelledby="catalogue-title">
      <div className="panel-head">
        <h2 id="catalogue-title">Product catalogue</h2>
        <div className="actions">
          <button type="button" className="button secondary compact" aria-pressed={showArchived} onClick={onToggleArchived}>
            {showArchived ? 'Show active' : 'Show archived'}
          </button>
          <button type="button" className="button secondary compact" disabled={nothing} onClick={() => onPrintLabels(products, false)}>
            <Barcode size={14} aria-hidden="true" />
            Print product labels
          </button>
          <button type="button" className="button secondary compact" disabled={nothing} onClick={() => onPrintLabels(products, true)}>
            Print shelf labels
          </button>
        </div>
      </div>
      {nothing ? (
        <div className="empty">
          <PackageSearch size={30} aria-hidden="true" />
          <h3>{heading}</h3>
          <p>{text}</p>
        </div>
      ) : (
        <div className="table-wrap" ref={pinActions}>
          <WindowedTable
            rows={rows}
            count={products.length}
            className="windowed product-table"
            head={
              <tr aria-rowindex={1}>
                <th scope="col">PRODUCT / SKU</th>
                <th scope="col">CATEGORY</th>
                <th scope="col">ON HAND</th>
                <th scope="col">MINIMUM</th>
                <th scope="col">STOCK STATUS</th>
                <th scope="col">COST / SELL PRICE</th>
                <th scope="col">ACTIONS</th>
              </tr>
            }
            sizers={sizers}
            span={7}
            row={(index) => {
              const product = products[index];
              if (product === undefined) return null;
              return (
                <CatalogueRow
                  key={product.id}
                  product={product}
                  rowIndex={index + 2}
                  busy={busy}
                  onEdit={onEdit}
                  onArchiveToggle={onArchiveToggle}
                  onPrintLabels={onPrintLabels}
                />
              );
            }}
          />
          <FindableRows rows={rows} textsOf={textsOf} />
        </div>
      )}
    </section>
  );
});

// The texts of every listed product as its row draws them, for the sizer
// rows: the name and the codes under it stand in one cell, so they take a
// row each.
const ON_HAND_UNIT = '\u0000';

// Each product's texts, made once per product row: the sizers are worked
// out again at every key typed into search, and formatting every
// quantity and price of a large catalogue each time held the keystroke.
const textsOfProduct = new WeakMap<ProductRow, string[]>();

function productTexts(product: ProductRow): string[] {
  let texts = textsOfProduct.get(product);
  if (texts === undefined) {
    texts = [
      product.name,
      product.category === '' ? 'Uncategorized' : product.category,
      `${formatWhole(product.quantity)}${ON_HAND_UNIT}${product.unit}`,
      String(product.minimum),
      stockStatus(product).text,
      `${formatPrice(product.cost_price)} / ${formatPrice(product.selling_price)}`,
      product.archived ? 'Reactivate' : 'Archive',
    ];
    textsOfProduct.set(product, texts);
  }
  return texts;
}

// A product's texts as its row draws them, in the row's order.
function productFindTexts(product: ProductRow): string[] {
  const [name = '', category = '', onHand = '', ...rest] = productTexts(product);
  return [name, product.sku, product.barcode, category, onHand.replace(ON_HAND_UNIT, ' '), ...rest.slice(0, 3)];
}

function catalogueSizers(products: readonly ProductRow[]): SizerCell[][] {
  const column = (at: number) => products.map((product) => productTexts(product)[at] as string);
  const productCell = (text: ReactNode) => (
    <div className="client-cell">
      <span className="initials" />
      <span>{text}</span>
    </div>
  );
  return [
    [
      { texts: column(0), render: (name) => productCell(<strong>{name}</strong>) },
      { texts: column(1) },
      {
        texts: column(2),
        render: (text) => {
          const [quantity, unit] = text.split(ON_HAND_UNIT);
          return (
            <>
              <strong>{quantity}</strong> {unit}
            </>
          );
        },
      },
      { texts: column(3) },
      { texts: column(4), render: (text) => <span className="badge">{text}</span> },
      { texts: column(5) },
      {
        texts: column(6),
        render: (text) => (
          <div className="actions">
            <button type="button" className="button secondary compact" tabIndex={-1}>
              Edit
            </button>
            <button type="button" className="button secondary compact" tabIndex={-1}>
              {text}
            </button>
            <button type="button" className="icon-button" tabIndex={-1}>
              <Barcode size={16} />
            </button>
          </div>
        ),
      },
    ],
    [{ texts: products.flatMap((product) => (product.barcode === '' ? [product.sku] : [product.sku, product.barcode])), render: (code) => productCell(<small>{code}</small>) }],
  ];
}

interface CatalogueRowProps {
  product: ProductRow;
  rowIndex: number;
  busy: boolean;
  onEdit: (product: ProductRow) => void;
  onArchiveToggle: (product: ProductRow) => void;
  onPrintLabels: (products: ProductRow[], shelf: boolean) => void;
}

function CatalogueRow({ product, rowIndex, busy, onEdit, onArchiveToggle, onPrintLabels }: CatalogueRowProps) {
  const status = stockStatus(product);
  return (
    <tr aria-rowindex={rowIndex}>
      <td>
        <div className="client-cell">
          <span className="initials" aria-hidden="true">
            <Package size={14} />
          </span>
          <span>
            <strong>{product.name}</strong>
            <small>{product.sku}</small>
            {product.barcode !== '' && <small>{product.barcode}</small>}
          </span>
        </div>
      </td>
      <td>{product.category === '' ? 'Uncategorized' : product.category}</td>
      <td>
        <strong>{formatWhole(product.quantity)}</strong> {product.unit}
      </td>
      <td>{product.minimum}</td>
      <td>
        <span className={`badge ${status.badge}`}>{status.text}</span>
      </td>
      <td>
        {formatPrice(product.cost_price)} / {formatPrice(product.selling_price)}
      </td>
      <td>
        <div className="actions">
          <button type="button" className="button secondary compact" disabled={busy} onClick={() => onEdit(product)}>
            Edit
          </button>
          <button type="button" className="button secondary compact" disabled={busy} onClick={() => onArchiveToggle(product)}>
            {product.archived ? 'Reactivate' : 'Archive'}
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={`Print label for ${product.sku}`}
            title="Print barcode label"
            onClick={() => onPrintLabels([product], false)}
          >
            <Barcode size={16} aria-hidden="true" />
          </button>
        </div>
      </td>
    </tr>
  );
}
