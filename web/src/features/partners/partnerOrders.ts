// Which orders belong to a saved partner: by the document's partner id when
// it has one, else by the order's partner text, compared without case. A
// multi-line order counts once. Pure function.
import type { DocumentRow, OrderRow, PartnerRow } from '@/lib/snapshot';

export interface PartnerOrder {
  key: string;
  reference: string;
}

// Newest order first, as the snapshot lists them.
export function ordersOfPartner(partner: PartnerRow, orders: OrderRow[], documents: DocumentRow[]): PartnerOrder[] {
  const kind = partner.kind === 'supplier' ? 'purchase' : 'sale';
  const byId = new Map(documents.map((document) => [document.id, document]));
  const name = partner.name.toLowerCase();
  const entries = new Map<string, string>();
  for (const line of orders) {
    if (line.kind !== kind) continue;
    const document = line.document_id === null ? undefined : byId.get(line.document_id);
    const belongs =
      document && document.partner_id !== null ? document.partner_id === partner.id : line.partner.toLowerCase() === name;
    if (!belongs) continue;
    const key = document ? `document-${document.id}` : `line-${line.id}`;
    if (!entries.has(key)) entries.set(key, document ? document.reference : line.reference);
  }
  return Array.from(entries, ([key, reference]) => ({ key, reference }));
}
