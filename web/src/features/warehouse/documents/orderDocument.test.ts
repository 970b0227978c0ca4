import { describe, expect, it } from 'vitest';
import { document, line, partner, product } from '@/testing/fixtures';
import { escapeHtml, html, markupText } from '@/lib/print';
import { assembleOrderDocument, orderDocumentHtml, readDocumentDate, unitPrice, type DocumentSources } from './orderDocument';

const sources = (fields: Partial<DocumentSources> = {}): DocumentSources => ({
  products: [product(1, { name: 'Tea', sku: 'TEA-1', unit: 'box', cost_price: 4 })],
  documents: [document(7, { reference: 'PO-7', notes: 'Leave at gate', partner_id: 2 })],
  partners: [partner(1, { name: 'Acme' }), partner(2, { name: 'Renamed Acme', phone: '0771', email: 'a@b.c', address: '1 Road' })],
  locations: [{ id: 1, name: 'Main' }],
  businessName: '',
  ...fields,
});

const write = (doc: Parameters<typeof orderDocumentHtml>[0]) =>
  orderDocumentHtml(doc, new Date(Date.UTC(2025, 0, 2, 3, 4, 5)), (date) => date.toISOString(), (value) => value.toLocaleString('en-US'));

describe('escapeHtml and the template', () => {
  it('escapes the five characters, ampersand first', () => {
    expect(escapeHtml(`<a href="x">Tom & Jerry's</a>&amp;`)).toBe('&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;&amp;amp;');
  });

  it('escapes every interpolation and keeps its own fragments', () => {
    const inner = html`<b>${'<i>'}</b>`;
    expect(markupText(html`<p title="${`"x"`}">${inner}${[inner, inner]}${7}${null}${false}</p>`)).toBe(
      '<p title="&quot;x&quot;"><b>&lt;i&gt;</b><b>&lt;i&gt;</b><b>&lt;i&gt;</b>7</p>',
    );
  });
});

describe('order documents', () => {
  it.each([
    ['the line price', line(1, { unit_price: 2.5 }), product(1, { cost_price: 4 }), 2.5],
    ['the product cost price', line(1), product(1, { cost_price: 4 }), 4],
    ['0 without either', line(1), undefined, 0],
  ])('unit price falls back to %s', (_title, order, item, expected) => {
    expect(unitPrice({ order, product: item })).toBe(expected);
  });

  it.each([
    ['2024-05-01 10:00:00', Date.UTC(2024, 4, 1, 10, 0, 0)],
    ['2024-06-02T08:30:00.123Z', Date.UTC(2024, 5, 2, 8, 30, 0, 123)],
  ])('reads %s as UTC', (text, expected) => {
    expect(readDocumentDate(text).getTime()).toBe(expected);
  });

  it('assembles a purchase order with the partner by the document id, even after a rename', () => {
    const lines = [line(3, { document_id: 7, ordered: 1200, product: 1 }), line(4, { document_id: 7, product: 9, unit_price: 1.255, ordered: 2 })];
    const doc = assembleOrderDocument(sources(), lines, 'Purchase Order');
    expect(doc).toMatchObject({ reference: 'PO-7', orderReference: undefined, partnerName: 'Acme', locationName: 'Main', notes: 'Leave at gate', createdAt: '2024-05-01 10:00:00', historical: false });
    expect(doc.partner?.id).toBe(2);
    const text = write(doc);
    expect(text).toContain('<title>Purchase Order · PO-7</title>');
    expect(text).toContain('<div class="business">QUARNO ORVEX</div>');
    expect(text).toContain('<strong>Date:</strong> 2024-05-01T10:00:00.000Z');
    expect(text).toContain('Tel: 0771');
    expect(text).toContain('<td class="number">1,200</td><td class="number">4.00</td><td class="number">4800.00</td>');
    expect(text).toContain('<strong>Product #9</strong><br><small></small></td><td>pcs</td>');
    expect(text).toContain('<td class="number">1.255</td><td class="number">2.51</td>');
    expect(text).toContain('Estimated Total: 4802.51');
    expect(text).toContain('<strong>Notes:</strong> Leave at gate');
    expect(text).not.toContain('Order:');
  });

  it('prints a purchase order that adds up on paper', () => {
    const prices = [0.125, 0.125, 0.125, 1.005, null, 0.1];
    const quantities = [1200, 3, 5, 1, 10, 3];
    const lines = prices.map((unit_price, index) => line(index + 1, { document_id: 7, unit_price, ordered: quantities[index] }));
    const text = write(assembleOrderDocument(sources({ products: [product(1, { cost_price: 2.5 })] }), lines, 'Purchase Order'));
    const printed = [...text.matchAll(/<td class="number">([\d,]+)<\/td><td class="number">([\d.]+)<\/td><td class="number">([\d.]+)<\/td>/g)].map(
      ([, quantity = '', price = '', total = '']) => ({ quantity: Number(quantity.replaceAll(',', '')), price, total }),
    );
    expect(printed.map(({ price, total }) => `${price} ${total}`)).toEqual(['0.125 150.00', '0.125 0.38', '0.125 0.63', '1.005 1.01', '2.50 25.00', '0.10 0.30']);
    // Worked by hand in cents, as a reader of the paper would check it.
    for (const { quantity, price, total } of printed) {
      const [whole, fraction = ''] = price.split('.');
      const tenThousandths = Number(whole) * 10_000 + Number(fraction.padEnd(4, '0'));
      expect(Math.round((tenThousandths * quantity) / 100)).toBe(Math.round(Number(total) * 100));
    }
    const sum = printed.reduce((cents, { total }) => cents + Math.round(Number(total) * 100), 0);
    expect(sum).toBe(17732);
    expect(text).toContain('Estimated Total: 177.32');
  });

  it('totals an 80-line order priced in fractions of a cent exactly', () => {
    // Prices typed with five decimals, quantities up to a million.
    const typed = Array.from({ length: 80 }, (_, index) => {
      const units = 1 + ((index * 7919) % 250_000);
      return { units, text: `${Math.floor(units / 100_000)}.${String(units % 100_000).padStart(5, '0')}`, quantity: 1 + ((index * 104_729) % 1_000_000) };
    });
    const lines = typed.map(({ text, quantity }, index) => line(index + 1, { document_id: 7, unit_price: Number(text), ordered: quantity }));
    const html = write(assembleOrderDocument(sources(), lines, 'Purchase Order'));
    const printed = [...html.matchAll(/<td class="number">[\d,]+<\/td><td class="number">([\d.]+)<\/td><td class="number">([\d.]+)<\/td>/g)];
    expect(printed.map(([, price]) => price)).toEqual(typed.map(({ text }) => text.replace(/(\.\d\d\d*?)0+$/, '$1')));
    // Worked by hand in hundred-thousandths: units × quantity / 1,000 is in
    // cents, rounded half up (every amount here is positive).
    const exactCents = typed.map(({ units, quantity }) => Math.floor((units * quantity + 500) / 1000));
    expect(printed.map(([, , total = '']) => Math.round(Number(total) * 100))).toEqual(exactCents);
    expect(exactCents.reduce((sum, cents) => sum + cents, 0)).toBe(4_401_782_283);
    expect(html).toContain('Estimated Total: 44017822.83');
  });

  it('assembles a batch note with only its lines and their batch quantities', () => {
    const lines = [line(3, { document_id: 7, fulfilled: 5 })];
    const batch = { batch: 12, rows: [{ batch: 12, order_id: 3, quantity: 2, created_at: '2024-06-01T08:00:00.000Z' }] };
    const doc = assembleOrderDocument(sources({ businessName: 'Shop & Co' }), lines, 'Goods Received Note', batch);
    const text = write(doc);
    expect(text).toContain('<strong>Ref:</strong> GRN-12');
    expect(text).toContain('<strong>Order:</strong> PO-7');
    expect(text).toContain('<strong>Date:</strong> 2024-06-01T08:00:00.000Z');
    expect(text).toContain('<th class="number">Received</th></tr>');
    expect(text).toContain('<td class="number">2</td></tr>');
    expect(text).toContain('Shop &amp; Co');
    expect(text).not.toContain('Unit Cost');
    expect(text).not.toContain('Estimated Total');
  });

  it('writes a historical delivery note with the current time and no order line', () => {
    const sale = line(5, { kind: 'sale', partner: 'ACME', fulfilled: 2 });
    const doc = assembleOrderDocument(sources({ partners: [partner(4, { kind: 'customer', name: 'acme', address: '<b>9 Lane</b>' })] }), [sale], 'Delivery Note');
    expect(doc).toMatchObject({ historical: true, createdAt: undefined, reference: 'REF-5' });
    const text = write(doc);
    expect(text).toContain('<strong>Printed:</strong> 2025-01-02T03:04:05.000Z');
    expect(text).toContain('Historical fulfillment totals recorded before individual notes were added.');
    expect(text).toContain('<h3>Customer</h3>');
    expect(text).toContain('&lt;b&gt;9 Lane&lt;/b&gt;');
    expect(text).toContain('<th class="number">Dispatched</th>');
    expect(text).not.toContain('Notes:');
  });

  it('finds no saved partner when the document names a missing one, nor by name for another kind', () => {
    const doc = assembleOrderDocument(sources({ documents: [document(7, { partner_id: 99 })] }), [line(1, { document_id: 7 })], 'Purchase Order');
    expect(doc.partner).toBeUndefined();
    const single = assembleOrderDocument(sources({ partners: [partner(1, { kind: 'customer' })], products: [] }), [line(1)], 'Purchase Order');
    expect(single.partner).toBeUndefined();
    expect(write(single)).not.toContain('Estimated Total');
  });

  it('escapes every text it writes', () => {
    const hostile = `<script>alert("x")</script>&'`;
    const doc = assembleOrderDocument(
      sources({ products: [product(1, { name: hostile, sku: hostile, unit: hostile })], documents: [document(7, { reference: hostile, notes: hostile })], locations: [{ id: 1, name: hostile }], businessName: hostile }),
      [line(1, { document_id: 7, partner: hostile })],
      'Purchase Order',
    );
    const text = write(doc);
    expect(text).not.toContain('<script>');
    expect(text).not.toMatch(/"x"|'/);
  });
});
