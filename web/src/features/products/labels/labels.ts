// Barcode label sheets: product or shelf labels for a list of products,
// opened in the print preview. Fails, opening nothing, when any code cannot
// be drawn. Single script thread.
import { html, markupText, money, trustedBarcode, openPrintPreview, type Markup } from '@/lib/print';
import type { ProductRow } from '@/lib/snapshot';
import { code128Svg, code128Symbols } from './code128';

const DEFAULT_BRAND = 'QUARNO INVENTORY';

// On paper the grid is laid out as lines of inline boxes instead: WebKit
// ignores break-inside on the items of a wrapping flex container and cut a
// row of cards in half at every page's end, while a line of inline boxes is
// moved whole to the next page. The same cards fit a line as a flex row:
// the 12 px gaps are margins that the grid takes back at its right and
// bottom, and a card is at most as wide as the sheet, not the wider grid.
const LABEL_STYLE = html`<style>
body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif; margin: 16px; color: #111; }
.grid { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
.label { border: 1px dashed #888; border-radius: 6px; padding: 10px 12px; break-inside: avoid; page-break-inside: avoid; min-width: 180px; max-width: 100%; box-sizing: border-box; }
.brand { font-size: 9px; letter-spacing: 0.08em; color: #555; text-transform: uppercase; }
.name { font-size: 13px; font-weight: bold; margin: 3px 0 2px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.shelf .name { font-size: 18px; }
.meta { font-size: 11px; color: #333; margin-bottom: 6px; }
.bars { margin: 4px 0; text-align: center; }
.code { font-family: monospace; font-size: 11px; text-align: center; letter-spacing: 0.1em; white-space: pre; }
@media print {
  body { margin: 6mm; }
  .grid { display: block; margin: 0 -12px -12px 0; }
  .label { display: inline-block; vertical-align: top; margin: 0 12px 12px 0; max-width: calc(100% - 12px); }
}
</style>`;

function labelCard(product: ProductRow, brand: string, shelf: boolean): Markup {
  const code = codeOf(product);
  const price = !shelf && product.selling_price > 0 ? money(product.selling_price) : null;
  return html`<div class="${shelf ? 'label shelf' : 'label'}"><div class="brand">${brand}</div><div class="name">${product.name}</div><div class="meta">SKU: ${product.sku} · ${product.unit || 'pcs'}${
    price !== null && html` · <strong>${price}</strong>`
  }</div><div class="bars">${trustedBarcode(code128Svg(code))}</div><div class="code">${code}</div></div>`;
}

function codeOf(product: ProductRow): string {
  return product.barcode || product.sku;
}

function sheetDocument(cards: Markup[]): string {
  return markupText(html`<!doctype html>
<html><head><meta charset="utf-8"><title>Barcode Labels</title>${LABEL_STYLE}</head>
<body><div class="grid">${cards}</div></body></html>`);
}

// The whole sheet as a complete HTML document; throws the barcode failure
// when any product's code cannot be drawn. The code under the bars keeps
// every blank it has, so it reads exactly as the bars encode it.
export function labelSheetHtml(products: ProductRow[], brand = DEFAULT_BRAND, shelf = false): string {
  return sheetDocument(products.map((product) => labelCard(product, brand, shelf)));
}

// The same sheet, its cards drawn into the preview's grid a slice at a
// time; every code is checked first, so a failure still opens nothing.
export function printBarcodeLabels(products: ProductRow[], brand?: string, shelf = false): void {
  products.forEach((product) => code128Symbols(codeOf(product)));
  const line = brand || DEFAULT_BRAND;
  openPrintPreview(shelf ? 'Shelf barcode labels' : 'Product barcode labels', sheetDocument([]), {
    into: '.grid',
    count: products.length,
    part: (index) => markupText(labelCard(products[index] as ProductRow, line, shelf)),
  });
}
