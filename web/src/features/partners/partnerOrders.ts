// Which orders belong to a saved partner: by the document's partner id when
// it has one, else by the order's partner text, compared without case. A
// multi-line order counts once. Pure functions.
import type { DocumentRow, OrderRow, PartnerRow } from '@/lib/snapshot';

export interface PartnerOrder {
  key: string;
  reference: string;
}

const orderKind = (partner: PartnerRow) => (partner.kind === 'supplier' ? 'purchase' : 'sale');

// The orders of every partner listed, newest first as the snapshot lists
// them, by partner id: one pass over the orders for the whole list. Asked
// for one partner at a time, each of a shop's partners read every order
// line and document again on every draw of the page.
export function ordersOfPartners(partners: readonly PartnerRow[], orders: readonly OrderRow[], documents: readonly DocumentRow[]): Map<number, PartnerOrder[]> {
  const byId = new Map(documents.map((document) => [document.id, document]));
  const partnerById = new Map(partners.map((partner) => [partner.id, partner]));
  // Partners by order kind and name without case; names may repeat.
  const byName = new Map<string, PartnerRow[]>();
  for (const partner of partners) {
    const name = `${orderKind(partner)}\u0000${partner.name.toLowerCase()}`;
    byName.set(name, [...(byName.get(name) ?? []), partner]);
  }
  const entries = new Map(partners.map((partner) => [partner.id, new Map<string, string>()]));
  for (const line of orders) {
    const document = line.document_id === null ? undefined : byId.get(line.document_id);
    let owners: readonly PartnerRow[];
    if (document && document.partner_id !== null) {
      const owner = partnerById.get(document.partner_id);
      owners = owner !== undefined && orderKind(owner) === line.kind ? [owner] : [];
    } else {
      owners = byName.get(`${line.kind}\u0000${line.partner.toLowerCase()}`) ?? [];
    }
    const key = document ? `document-${document.id}` : `line-${line.id}`;
    for (const owner of owners) {
      const found = entries.get(owner.id);
      if (found !== undefined && !found.has(key)) found.set(key, document ? document.reference : line.reference);
    }
  }
  return new Map(Array.from(entries, ([id, found]) => [id, Array.from(found, ([key, reference]) => ({ key, reference }))]));
}
