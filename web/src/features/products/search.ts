// The product search of the workspace: the typed text, trimmed and
// lower-cased (locale-independent), contained in a product's name, SKU,
// category or barcode. An empty search matches every product.
import type { ProductRow } from '@/lib/snapshot';

export function searchNeedle(search: string): string {
  return search.trim().toLowerCase();
}

type SearchTexts = readonly [string, string, string, string];

function searchTexts(product: Pick<ProductRow, 'name' | 'sku' | 'category' | 'barcode'>): SearchTexts {
  return [product.name.toLowerCase(), product.sku.toLowerCase(), product.category.toLowerCase(), product.barcode.toLowerCase()];
}

function textsMatch(texts: SearchTexts, needle: string): boolean {
  return needle === '' || texts.some((text) => text.includes(needle));
}

export function matchesSearch(product: Pick<ProductRow, 'name' | 'sku' | 'category' | 'barcode'>, needle: string): boolean {
  return textsMatch(searchTexts(product), needle);
}

// A snapshot's products with their lower-cased texts, built once per
// snapshot so that a keystroke only compares. The texts are built on the
// first search that has any: the list without one, which every new
// snapshot draws, does not wait for them.
export interface ProductSearch {
  products: ProductRow[];
  texts: SearchTexts[] | null;
}

export function productSearch(products: ProductRow[]): ProductSearch {
  return { products, texts: null };
}

// The products the catalogue lists: archived or active as the toggle says,
// matching the search, in snapshot order.
export function visibleProducts(search: ProductSearch, text: string, showArchived: boolean): ProductRow[] {
  const needle = searchNeedle(text);
  if (needle === '') return search.products.filter((product) => product.archived === showArchived);
  const texts = (search.texts ??= search.products.map(searchTexts));
  return search.products.filter((product, index) => {
    const own = texts[index];
    return product.archived === showArchived && own !== undefined && textsMatch(own, needle);
  });
}

// Ctrl+K or Cmd+K: the key value "k" itself, so Shift or Caps Lock ("K")
// is not the shortcut.
export function isSearchShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'k' && (event.ctrlKey || event.metaKey);
}
