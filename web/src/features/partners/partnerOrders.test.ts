import { describe, expect, it } from 'vitest';
import { document, line, partner } from '@/testing/fixtures';
import { ordersOfPartners } from './partnerOrders';

describe('ordersOfPartners', () => {
  const acme = partner(1, { name: 'Acme Ltd' });
  const documents = [
    document(1, { reference: 'PO-1', partner_id: 1 }),
    document(2, { reference: 'PO-2', partner_id: 2 }),
    document(3, { reference: 'PO-3', partner_id: null }),
  ];

  it.each([
    ['a document naming the partner by id counts, whatever the line text', [line(1, { document_id: 1, partner: 'Old name' })], ['PO-1']],
    ['a document naming another partner does not, even with the same text', [line(1, { document_id: 2, partner: 'Acme Ltd' })], []],
    ['a document without a partner counts by text, case aside', [line(1, { document_id: 3, partner: 'ACME ltd' })], ['PO-3']],
    ['a single line counts by its own text and reference', [line(9, { partner: 'acme LTD', reference: 'L-9' })], ['L-9']],
    ['a missing document counts by text, keyed by the line', [line(9, { document_id: 44, partner: 'Acme Ltd', reference: 'L-9' })], ['L-9']],
    ['sales never count for a supplier', [line(1, { kind: 'sale', partner: 'Acme Ltd' })], []],
    ['a three-line order counts once, newest first', [line(5, { partner: 'Acme Ltd', reference: 'L-5' }), line(4, { document_id: 1 }), line(3, { document_id: 1 }), line(2, { document_id: 1 })], ['L-5', 'PO-1']],
  ])('%s', (_title, orders, expected) => {
    expect(ordersOfPartners([acme], orders, documents).get(1)?.map((entry) => entry.reference)).toEqual(expected);
  });

  it('gives every partner listed what it would be given alone, in one pass', () => {
    const partners = [
      acme,
      partner(2, { name: 'ACME LTD' }),
      partner(3, { name: 'Acme Ltd', kind: 'customer' }),
      partner(4, { name: 'Bolt Co' }),
    ];
    const orders = [
      line(9, { partner: 'acme ltd', reference: 'L-9' }),
      line(8, { kind: 'sale', partner: 'Acme Ltd', reference: 'S-8' }),
      line(7, { document_id: 2, partner: 'Acme Ltd' }),
      line(6, { document_id: 1, partner: 'Bolt Co' }),
      line(5, { document_id: 1 }),
      line(4, { kind: 'sale', document_id: 4, partner: 'Acme Ltd' }),
      line(3, { partner: 'Bolt Co', reference: 'L-3' }),
    ];
    // A sale whose document names a supplier belongs to nobody.
    const withSale = [...documents, document(4, { kind: 'sale', reference: 'SO-4', partner_id: 2 })];
    const references = (id: number) => ordersOfPartners(partners, orders, withSale).get(id)?.map((entry) => entry.reference);
    expect([1, 2, 3, 4].map(references)).toEqual([
      ['L-9', 'PO-1'],
      ['L-9', 'PO-2'],
      ['S-8'],
      ['L-3'],
    ]);
    for (const one of partners) {
      expect(ordersOfPartners([one], orders, withSale).get(one.id)).toEqual(ordersOfPartners(partners, orders, withSale).get(one.id));
    }
  });
});
