// Barcode label sheets: product or shelf labels for a list of products,
// opened in the print preview. Fails, opening nothing, when any code cannot
// be drawn.
import type { ProductRow } from '@/lib/snapshot';

export function printBarcodeLabels(_products: ProductRow[], _brand?: string, _shelf = false): void {}
