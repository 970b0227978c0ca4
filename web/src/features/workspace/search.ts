// The product search of the workspace: the typed text, trimmed and
// lower-cased (locale-independent), contained in a product's name, SKU,
// category or barcode. An empty search matches every product.
import type { ProductRow } from '@/lib/snapshot';

export function searchNeedle(search: string): string {
  return search.trim().toLowerCase();
}

export function matchesSearch(product: Pick<ProductRow, 'name' | 'sku' | 'category' | 'barcode'>, needle: string): boolean {
  if (needle === '') return true;
  return (
    product.name.toLowerCase().includes(needle) ||
    product.sku.toLowerCase().includes(needle) ||
    product.category.toLowerCase().includes(needle) ||
    product.barcode.toLowerCase().includes(needle)
  );
}

// The products the catalogue lists: archived or active as the toggle says,
// matching the search, in snapshot order.
export function visibleProducts(products: ProductRow[], search: string, showArchived: boolean): ProductRow[] {
  const needle = searchNeedle(search);
  return products.filter((product) => product.archived === showArchived && matchesSearch(product, needle));
}

export function activeProducts(products: ProductRow[]): ProductRow[] {
  return products.filter((product) => !product.archived);
}

// Ctrl+K or Cmd+K: the key value "k" itself, so Shift or Caps Lock ("K")
// is not the shortcut.
export function isSearchShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'k' && (event.ctrlKey || event.metaKey);
}
