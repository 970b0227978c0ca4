import { afterEach, describe, expect, it } from 'vitest';
import { product } from '@/testing/fixtures';
import { closePrintPreview, currentPreview, type PreviewDocument } from '@/lib/print';
import { BARCODE_FAILURE, code128Svg } from './code128';
import { labelSheetHtml, printBarcodeLabels } from './labels';

afterEach(closePrintPreview);

// The preview's document as it stands once every card is drawn into its grid.
function drawnSheet(preview: PreviewDocument | null): string {
  if (!preview?.parts) throw new Error('no label sheet in parts');
  const { parts } = preview;
  const cards = Array.from({ length: parts.count }, (_, index) => parts.part(index)).join('');
  check(parts.into === '.grid' && preview.html.includes('<div class="grid"></div>'), 'an empty grid to draw into');
  return preview.html.replace('<div class="grid"></div>', `<div class="grid">${cards}</div>`);
}

function check(condition: boolean, what: string) {
  if (!condition) throw new Error(what);
}

describe('label sheets', () => {
  it('labels a product by its barcode, else its SKU, with price and brand', () => {
    const sheet = labelSheetHtml([product(1, { sku: 'S-1', barcode: 'B-1', selling_price: 12.5, unit: 'kg' }), product(2, { sku: 'S-2', unit: '' })], 'Shop');
    expect(sheet).toContain('<title>Barcode Labels</title>');
    expect(sheet).toContain(`<div class="bars">${code128Svg('B-1')}</div><div class="code">B-1</div>`);
    expect(sheet).toContain('SKU: S-1 · kg · <strong>12.50</strong>');
    expect(sheet).toContain(`SKU: S-2 · pcs</div><div class="bars">${code128Svg('S-2')}`);
    expect(sheet).toContain('<div class="brand">Shop</div>');
  });

  it('leaves prices off shelf labels and marks them shelf', () => {
    const sheet = labelSheetHtml([product(1, { selling_price: 3 })], undefined, true);
    expect(sheet).toContain('<div class="label shelf">');
    expect(sheet).not.toContain('3.00');
    expect(sheet).toContain('QUARNO INVENTORY');
  });

  it('writes names and codes as text, never markup', () => {
    const sheet = labelSheetHtml([product(1, { name: `<img src=x onerror="a()">&`, sku: `<&"' ~` })], `<b>`);
    expect(sheet).toContain('&lt;img src=x onerror=&quot;a()&quot;&gt;&amp;');
    expect(sheet).toContain('<div class="code">&lt;&amp;&quot;&#39; ~</div>');
    expect(sheet).toContain('&lt;b&gt;');
    expect(sheet).not.toContain('<img');
  });

  it('writes the code under the bars exactly as the bars encode it, blanks included', () => {
    const code = 'SHELF A  12 B';
    const sheet = labelSheetHtml([product(1, { barcode: code })]);
    expect(sheet).toContain(`<div class="bars">${code128Svg(code)}</div><div class="code">${code}</div>`);
    // HTML would fold the two blanks into one unless the code's style keeps them.
    expect(sheet).toMatch(/\.code \{[^}]*white-space: pre;/);
  });

  it('opens the preview with the right title, and nothing when one code fails', () => {
    printBarcodeLabels([product(1)], '');
    expect(currentPreview()?.title).toBe('Product barcode labels');
    expect(drawnSheet(currentPreview())).toContain('QUARNO INVENTORY');
    printBarcodeLabels([product(1)], 'Shop', true);
    expect(currentPreview()?.title).toBe('Shelf barcode labels');
    closePrintPreview();
    expect(() => printBarcodeLabels([product(1), product(2, { barcode: 'café' })])).toThrow(new Error(BARCODE_FAILURE));
    expect(currentPreview()).toBeNull();
  });

  it.each([
    ['no products', 0, false],
    ['one product label', 1, false],
    ['shelf labels over several slices', 95, true],
  ])('draws in the preview exactly the sheet written whole: %s', (_, count, shelf) => {
    const products = Array.from({ length: count }, (__, index) =>
      product(index + 1, { name: `Item <${index}> & "co"`, sku: `S-${index}`, barcode: index % 2 ? `B ${index}` : '', selling_price: index / 4 }),
    );
    printBarcodeLabels(products, 'Shop & Co', shelf);
    expect(drawnSheet(currentPreview())).toBe(labelSheetHtml(products, 'Shop & Co', shelf));
  });
});
