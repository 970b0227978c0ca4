import { assert, describe, expect, it } from 'vitest';
import type { FulfillmentRow } from '@/lib/snapshot';
import { document, line } from '@/testing/fixtures';
import { fulfillmentBatches, groupReference, historicalLines, openGroups, orderGroups } from './orderGroups';

const row = (batch: number, order_id: number, quantity: number): FulfillmentRow => ({ batch, order_id, quantity, created_at: `2024-06-0${batch}T08:00:00.000Z` });

describe('order groups', () => {
  // The snapshot lists lines newest first.
  const orders = [line(9, { document_id: 3 }), line(8), line(7, { document_id: 2 }), line(6, { document_id: 3 }), line(5, { document_id: 2 })];

  it('groups by document or single line, first appearance first, lines ascending', () => {
    expect(orderGroups(orders).map((group) => [group.key, group.lines.map((item) => item.id)])).toEqual([
      ['document-3', [6, 9]],
      ['line-8', [8]],
      ['document-2', [5, 7]],
    ]);
  });

  it('keeps only open lines in open groups, dropping groups left empty', () => {
    const mixed = [line(4, { document_id: 1, cancelled: true }), line(3, { document_id: 1, fulfilled: 10 }), line(2, { document_id: 1, fulfilled: 4 }), line(1, { fulfilled: 10 })];
    expect(openGroups(orderGroups(mixed)).map((group) => [group.key, group.lines.map((item) => item.id)])).toEqual([['document-1', [2]]]);
  });

  it('reads the group reference from the document, else from the line', () => {
    expect(groupReference(line(1, { document_id: 7 }), [document(7, { reference: 'PO-7' })])).toBe('PO-7');
    expect(groupReference(line(1, { document_id: 8, reference: 'OWN' }), [document(7)])).toBe('OWN');
    expect(groupReference(line(1, { reference: 'OWN' }), [document(1)])).toBe('OWN');
  });

  it('gathers batches of the group newest first, rows in snapshot order, others left out', () => {
    const group = orderGroups([line(2, { document_id: 1 }), line(1, { document_id: 1 })])[0];
    assert.isDefined(group);
    const fulfillments = [row(5, 1, 1), row(5, 2, 2), row(4, 99, 1), row(3, 2, 3), row(3, 1, 4)];
    expect(fulfillmentBatches(group, fulfillments)).toEqual([
      { batch: 5, rows: [row(5, 1, 1), row(5, 2, 2)] },
      { batch: 3, rows: [row(3, 2, 3), row(3, 1, 4)] },
    ]);
  });

  it('reads a list again when it has grown since it was last asked, and takes the first of two documents with one id', () => {
    const group = orderGroups([line(1, { fulfilled: 5 })])[0];
    assert.isDefined(group);
    const fulfillments = [row(1, 1, 2)];
    expect(fulfillmentBatches(group, fulfillments).map((batch) => batch.batch)).toEqual([1]);
    expect(historicalLines(group, fulfillments).map((item) => item.fulfilled)).toEqual([3]);
    fulfillments.push(row(2, 1, 3));
    expect(fulfillmentBatches(group, fulfillments).map((batch) => batch.batch)).toEqual([1, 2]);
    expect(historicalLines(group, fulfillments)).toEqual([]);

    const documents = [document(7, { reference: 'PO-7' })];
    expect(groupReference(line(2, { document_id: 8, reference: 'OWN' }), documents)).toBe('OWN');
    documents.push(document(8, { reference: 'PO-8' }), document(8, { reference: 'LATER' }));
    expect(groupReference(line(2, { document_id: 8, reference: 'OWN' }), documents)).toBe('PO-8');
  });

  it.each([
    ['5 fulfilled, 3 in batches', 5, [row(1, 1, 1), row(2, 1, 2)], [2]],
    ['all in batches', 3, [row(1, 1, 3)], []],
    ['no batches', 4, [], [4]],
    ['nothing fulfilled', 0, [], []],
  ])('historical quantity: %s', (_title, fulfilled, fulfillments, expected) => {
    const group = orderGroups([line(1, { fulfilled })])[0];
    assert.isDefined(group);
    expect(historicalLines(group, fulfillments).map((item) => item.fulfilled)).toEqual(expected);
  });
});
